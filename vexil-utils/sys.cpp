/// Processor count and available memory of the machine.
#include "vexil-utils/sys.h"

#include <fcntl.h>
#include <malloc.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>


namespace vexil {

size_t processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return size_t(n);
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? size_t(n) : 1;
}

namespace {

// The first decimal number of a small /proc file, after `key` when one is given.
std::optional<uint64_t> read_proc_number(const char* path, std::string_view key = {}) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buf[4096];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  std::string_view text(buf, size_t(n));
  if (!key.empty()) {
    size_t at = text.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    text.remove_prefix(at + key.size());
  }
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  uint64_t v = 0;
  size_t digits = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    if (__builtin_mul_overflow(v, uint64_t{10}, &v) || __builtin_add_overflow(v, uint64_t(c - '0'), &v)) {
      return std::nullopt;
    }
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return v;
}

}  // namespace

std::optional<uint64_t> startable_thread_count() {
  std::optional<uint64_t> limit = read_proc_number("/proc/sys/kernel/threads-max");
  // Every thread stack is a mapping plus its guard page.
  if (auto maps = read_proc_number("/proc/sys/vm/max_map_count")) {
    limit = std::min(limit.value_or(UINT64_MAX), *maps / 2);
  }
  rlimit nproc{};
  if (::getrlimit(RLIMIT_NPROC, &nproc) == 0 && nproc.rlim_cur != RLIM_INFINITY) {
    limit = std::min(limit.value_or(UINT64_MAX), uint64_t(nproc.rlim_cur));
  }
  if (!limit) return std::nullopt;
  const uint64_t running = read_proc_number("/proc/self/status", "Threads:").value_or(1);
  return *limit > running ? *limit - running : 0;
}

namespace {

// The first line of `text` that starts with `key`, without the key and leading blanks.
std::optional<std::string_view> line_after(std::string_view text, std::string_view key) {
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    return line;
  }
  return std::nullopt;
}

// The leading decimal of `s`, or nullopt without digits or on overflow.
std::optional<uint64_t> leading_u64(std::string_view s) {
  uint64_t v = 0;
  size_t digits = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    if (__builtin_mul_overflow(v, uint64_t{10}, &v) || __builtin_add_overflow(v, uint64_t(c - '0'), &v)) {
      return std::nullopt;
    }
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return v;
}

std::optional<uint64_t> kib_field(std::string_view text, std::string_view key) {
  auto line = line_after(text, key);
  if (!line) return std::nullopt;
  auto kib = leading_u64(*line);
  uint64_t bytes;
  if (!kib || __builtin_mul_overflow(*kib, uint64_t{1024}, &bytes)) return std::nullopt;
  return bytes;
}

}  // namespace

std::optional<uint64_t> parse_mem_available(std::string_view text) { return kib_field(text, "MemAvailable:"); }

namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t at = 0;
  for (;;) {
    size_t end = s.find(sep, at);
    if (end == std::string_view::npos) {
      out.push_back(s.substr(at));
      return out;
    }
    out.push_back(s.substr(at, end - at));
    at = end + 1;
  }
}

// A cgroup hierarchy the process belongs to: the directory of its own group, and the mount point at
// which the walk up through its ancestors stops.
struct CgroupDir {
  std::string dir;
  std::string mount;
  bool v2 = false;
};

// Finds the mount of a hierarchy (v2: fstype cgroup2; v1: fstype cgroup with the memory controller)
// and joins the process's group path to it.
std::optional<CgroupDir> cgroup_dir(std::string_view mountinfo, std::string_view group_path, bool v2) {
  for (std::string_view line : split(mountinfo, '\n')) {
    size_t dash = line.find(" - ");
    if (dash == std::string_view::npos) continue;
    std::vector<std::string_view> head = split(line.substr(0, dash), ' ');
    std::vector<std::string_view> tail = split(line.substr(dash + 3), ' ');
    if (head.size() < 5 || tail.size() < 3) continue;
    if (v2 ? tail[0] != "cgroup2" : tail[0] != "cgroup") continue;
    if (!v2) {
      bool memory = false;
      for (std::string_view opt : split(tail[2], ',')) memory |= opt == "memory";
      if (!memory) continue;
    }
    std::string_view root = head[3];
    std::string_view mount = head[4];
    std::string_view rel = group_path;
    if (root != "/") {
      if (!rel.starts_with(root)) continue;
      rel.remove_prefix(root.size());
    }
    std::string dir(mount);
    if (!rel.empty() && rel != "/") {
      if (rel.front() != '/') dir.push_back('/');
      dir.append(rel);
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return CgroupDir{std::move(dir), std::string(mount), v2};
  }
  return std::nullopt;
}

std::optional<uint64_t> file_u64(const MemorySources& src, const std::string& path) {
  auto text = src.read_text(path, src.ctx);
  if (!text) return std::nullopt;
  return leading_u64(trim(*text));
}

std::optional<uint64_t> stat_field(const MemorySources& src, const std::string& path, std::string_view key) {
  auto text = src.read_text(path, src.ctx);
  if (!text) return std::nullopt;
  for (std::string_view line : split(*text, '\n')) {
    size_t blank = line.find(' ');
    if (blank != std::string_view::npos && line.substr(0, blank) == key) return leading_u64(line.substr(blank + 1));
  }
  return std::nullopt;
}

// The least room under the limits of `g` and its ancestors, or nullopt without any limit.
std::optional<uint64_t> cgroup_room(const MemorySources& src, const CgroupDir& g) {
  // cgroup v1 writes "no limit" as the largest page-aligned signed value; anything that large is none.
  constexpr uint64_t kNoLimit = uint64_t{1} << 62;
  std::optional<uint64_t> best;
  std::string dir = g.dir;
  for (;;) {
    std::optional<uint64_t> limit, usage, inactive;
    if (g.v2) {
      auto text = src.read_text(dir + "/memory.max", src.ctx);
      if (text && trim(*text) != "max") limit = leading_u64(trim(*text));
      if (limit) {
        usage = file_u64(src, dir + "/memory.current");
        inactive = stat_field(src, dir + "/memory.stat", "inactive_file");
      }
    } else {
      limit = file_u64(src, dir + "/memory.limit_in_bytes");
      if (limit && *limit >= kNoLimit) limit.reset();
      if (limit) {
        usage = file_u64(src, dir + "/memory.usage_in_bytes");
        inactive = stat_field(src, dir + "/memory.stat", "total_inactive_file");
      }
    }
    if (limit) {
      uint64_t used = usage.value_or(0);
      used -= std::min(used, inactive.value_or(0));
      const uint64_t room = *limit > used ? *limit - used : 0;
      best = best ? std::min(*best, room) : room;
    }
    if (dir.size() <= g.mount.size()) break;
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos || slash < g.mount.size()) break;
    dir.resize(std::max(slash, g.mount.size()));
  }
  return best;
}

}  // namespace

uint64_t available_memory_from(const MemorySources& src) {
  uint64_t best = UINT64_MAX;
  auto take = [&](std::optional<uint64_t> v) {
    if (v) best = std::min(best, *v);
  };
  std::optional<uint64_t> machine;
  if (auto meminfo = src.read_text("/proc/meminfo", src.ctx)) machine = parse_mem_available(*meminfo);
  if (!machine) machine = src.sysinfo_free;
  take(machine);

  auto self = src.read_text("/proc/self/cgroup", src.ctx);
  auto mountinfo = src.read_text("/proc/self/mountinfo", src.ctx);
  if (self && mountinfo) {
    for (std::string_view line : split(*self, '\n')) {
      std::vector<std::string_view> parts = split(line, ':');
      if (parts.size() < 3) continue;
      // The group path may itself hold colons.
      std::string_view path = line.substr(parts[0].size() + parts[1].size() + 2);
      std::optional<CgroupDir> g;
      if (parts[0] == "0" && parts[1].empty()) {
        g = cgroup_dir(*mountinfo, path, true);
      } else {
        bool memory = false;
        for (std::string_view c : split(parts[1], ',')) memory |= c == "memory";
        if (memory) g = cgroup_dir(*mountinfo, path, false);
      }
      if (g) take(cgroup_room(src, *g));
    }
  }

  if (src.data_limit || src.address_space_limit) {
    auto status = src.read_text("/proc/self/status", src.ctx);
    auto room = [&](std::optional<uint64_t> limit, std::string_view key) -> std::optional<uint64_t> {
      if (!limit) return std::nullopt;
      uint64_t used = status ? kib_field(*status, key).value_or(0) : 0;
      return *limit > used ? *limit - used : 0;
    };
    take(room(src.data_limit, "VmData:"));
    take(room(src.address_space_limit, "VmSize:"));
  }
  return best == UINT64_MAX ? 0 : best;
}

namespace {

// The memory-information object: one lock that serialises the refreshes.
struct MemoryInfo {
  std::mutex mu;
};

std::optional<std::string> read_system_text(const std::string& path, void*) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return text;
}

std::optional<uint64_t> soft_limit(int resource) {
  struct rlimit rl {};
  if (::getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return std::nullopt;
  return uint64_t(rl.rlim_cur);
}

}  // namespace

uint64_t available_memory() {
  // Built without failure, so a plain function-local static serves as the once-built cell.
  static MemoryInfo info;
  std::lock_guard lock(info.mu);
  MemorySources src;
  src.read_text = read_system_text;
  src.data_limit = soft_limit(RLIMIT_DATA);
  src.address_space_limit = soft_limit(RLIMIT_AS);
  struct sysinfo si {};
  if (::sysinfo(&si) == 0) src.sysinfo_free = uint64_t(si.freeram) * si.mem_unit;
  return available_memory_from(src);
}

void fit_allocator_to_memory_limit() noexcept {
#if defined(__GLIBC__)
  static std::once_flag once;
  std::call_once(once, [] {
    if (!soft_limit(RLIMIT_DATA) && !soft_limit(RLIMIT_AS)) return;
    // Such a limit counts address space, and the allocator never hands back the space its
    // per-thread arenas once reached, nor what it took in them for blocks that its sliding mapping
    // threshold stopped mapping: every arena would keep its own peak. A fixed threshold maps large
    // blocks apart (given back when freed) and two arenas share the small ones.
    (void)mallopt(M_MMAP_THRESHOLD, 128 << 10);
    (void)mallopt(M_ARENA_MAX, 2);
  });
#endif
}

void release_free_heap_pages() noexcept {
#if defined(__GLIBC__)
  (void)malloc_trim(0);
#endif
}

void advise_huge_pages(void* data, size_t bytes) noexcept {
  constexpr uintptr_t kHugePage = uintptr_t{2} << 20;
  if (data == nullptr || bytes < 4 * kHugePage) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHugePage - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

AsyncSignalsBlocked::AsyncSignalsBlocked() noexcept {
  sigset_t all;
  sigfillset(&all);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, sig);
  pthread_sigmask(SIG_BLOCK, &all, &old_);
}

AsyncSignalsBlocked::~AsyncSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

}  // namespace vexil
