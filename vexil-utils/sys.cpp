/// Processor count and available memory of the machine.
#include "vexil-utils/sys.h"

#include <fcntl.h>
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

std::optional<uint64_t> parse_mem_available(std::string_view text) {
  constexpr std::string_view kKey = "MemAvailable:";
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(kKey)) continue;
    line.remove_prefix(kKey.size());
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    uint64_t kib = 0;
    size_t digits = 0;
    for (char c : line) {
      if (c < '0' || c > '9') break;
      if (__builtin_mul_overflow(kib, uint64_t{10}, &kib) || __builtin_add_overflow(kib, uint64_t(c - '0'), &kib)) {
        return std::nullopt;
      }
      ++digits;
    }
    if (digits == 0) return std::nullopt;
    uint64_t bytes;
    if (__builtin_mul_overflow(kib, uint64_t{1024}, &bytes)) return std::nullopt;
    return bytes;
  }
  return std::nullopt;
}

namespace {

// The memory-information object: one lock that serialises the refreshes.
struct MemoryInfo {
  std::mutex mu;
};

std::optional<uint64_t> read_mem_available() {
  int fd = ::open("/proc/meminfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return parse_mem_available(text);
}

}  // namespace

uint64_t available_memory() {
  // Built without failure, so a plain function-local static serves as the once-built cell.
  static MemoryInfo info;
  std::lock_guard lock(info.mu);
  if (auto v = read_mem_available()) return *v;
  struct sysinfo si {};
  if (::sysinfo(&si) == 0) return uint64_t(si.freeram) * si.mem_unit;
  return 0;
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
