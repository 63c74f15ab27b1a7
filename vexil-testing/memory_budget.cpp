/// Tests run afresh in a child process, optionally under a memory limit.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "vexil-testing/testing.h"

namespace vexil::test {

namespace {

// Runs one named test again in a newly executed copy of the test binary, so that it starts with
// fresh process state and, if asked, under a memory cap. A capped run tries a cgroup v2 limit
// first and falls back to RLIMIT_DATA. Environment variables tell the child that it is one and
// where to write its peak memory, which the parent reads after the child ends. The exit status
// carries the outcome; exec_test uses 126 for a limit that could not be applied and 127 for a
// failed fork or exec.
constexpr const char* kFreshChild = "VEXIL_TEST_FRESH_CHILD";
constexpr const char* kPeakFile = "VEXIL_TEST_PEAK_FILE";
constexpr rlim_t kChildStackBytes = rlim_t(2) << 20;

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Without O_CREAT a missing control file gives false and is not created. The text goes out in a
// single write, as cgroup files expect, and a short write counts as failure.
bool write_file(const std::string& path, std::string_view text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
  ::close(fd);
  return ok;
}

// The cgroup v2 directory of this process when the memory controller is delegated to its children,
// else empty. Nothing is enabled here: a limit is only taken where the machine already offers one.
std::string delegated_cgroup_dir() {
  std::string mount;
  std::ifstream info("/proc/self/mountinfo");
  for (std::string line; std::getline(info, line);) {
    // In mountinfo " - " ends the per-mount fields, and the filesystem type follows it.
    const size_t dash = line.find(" - ");
    if (dash == std::string::npos || line.compare(dash + 3, 8, "cgroup2 ") != 0) continue;
    std::istringstream fields(line.substr(0, dash));
    std::string id, parent, dev, root, point;
    fields >> id >> parent >> dev >> root >> point;
    // With any other root the paths from /proc/self/cgroup would not line up with the mount point,
    // so `mount` stays empty and the caller falls back.
    if (root == "/") mount = point;
    break;
  }
  if (mount.empty()) return {};
  std::string own;
  std::ifstream groups("/proc/self/cgroup");
  for (std::string line; std::getline(groups, line);) {
    // The cgroup v2 entry has the form "0::/path"; dropping three characters keeps the path with
    // its leading slash.
    if (line.rfind("0::", 0) == 0) own = line.substr(3);
  }
  if (own.empty()) return {};
  const std::string dir = own == "/" ? mount : mount + own;
  std::istringstream controllers(read_file(dir + "/cgroup.subtree_control"));
  for (std::string c; controllers >> c;) {
    if (c == "memory") return dir;
  }
  return {};
}

// A child killed by a signal gives 128 plus the signal number, as in a shell: SIGKILL, which the
// kernel sends when a cgroup runs out of memory, gives 137.
int wait_status(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 128;
}

// Forks; the child applies `env` and `limit` (which returns false when it cannot), then execs this
// binary with only `test_name` selected.
template <typename Limit>
int exec_test(const char* test_name, const std::vector<std::pair<std::string, std::string>>& env,
              const Limit& limit) {
  // Keeps buffered output from being copied into the child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
    ::setenv(kFreshChild, "1", 1);
    // The limit is set before the exec and outlasts it, so the new program runs under it from its
    // start. Status 126 lets the caller try another mechanism.
    if (!limit()) ::_exit(126);
    const std::string filter = std::string("--gtest_filter=") + test_name;
    ::execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), "--gtest_brief=1",
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return wait_status(pid);
}

}  // namespace

int run_test_fresh(const char* test_name,
                   const std::vector<std::pair<std::string, std::string>>& env) {
  return exec_test(test_name, env, [] { return true; });
}

// True under both kinds of run, as exec_test sets the marker for each.
bool in_fresh_child() { return std::getenv(kFreshChild) != nullptr; }

// The kernel reports VmHWM in kB, so 2048 becomes 2097152 bytes. Returns 0 when the line is not
// found.
uint64_t peak_resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) * 1024;
  }
  return 0;
}

// To be called by the test inside the child once its work is done. It does nothing outside a
// budget run, where the variable is not set.
void record_peak_memory() {
  const char* path = std::getenv(kPeakFile);
  if (path == nullptr) return;
  const std::string text = std::to_string(peak_resident_bytes());
  (void)write_file(path, text);
}

std::string MemoryBudgetRun::describe(uint64_t budget_bytes) const {
  return "memory limit: " + mechanism + " of " + std::to_string(budget_bytes >> 20) +
         " MiB; VmHWM " + std::to_string(vm_hwm_bytes >> 20) + " MiB; status " +
         std::to_string(status);
}

MemoryBudgetRun run_test_under_memory_budget(
    const char* test_name, uint64_t budget_bytes,
    const std::vector<std::pair<std::string, std::string>>& env) {
  MemoryBudgetRun run;
  char tmpl[] = "/tmp/vexil_peak_XXXXXX";
  const int fd = ::mkstemp(tmpl);
  // Without the file the test is not started at all, and the caller gets a default
  // MemoryBudgetRun.
  if (fd < 0) return run;
  ::close(fd);
  const std::string peak_file = tmpl;
  auto child_env = env;
  child_env.emplace_back(kPeakFile, peak_file);

  bool done = false;
  if (const std::string parent = delegated_cgroup_dir(); !parent.empty()) {
    // The process id keeps test binaries running at the same time out of each other's cgroup; a
    // directory already there under that name is reused.
    const std::string dir = parent + "/vexil-test-" + std::to_string(::getpid());
    if (::mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST) {
      if (write_file(dir + "/memory.max", std::to_string(budget_bytes))) {
        (void)write_file(dir + "/memory.swap.max", "0");
        const std::string procs = dir + "/cgroup.procs";
        // Writing "0" to cgroup.procs moves the writing process. The lambda runs in the child, so
        // the parent stays outside the limit.
        run.status = exec_test(test_name, child_env, [&] { return write_file(procs, "0"); });
        // On 126 the child could not join the cgroup and the test never ran, so running it below
        // is not a second run.
        done = run.status != 126;
        if (done) run.mechanism = "cgroup v2 memory.max";
      }
      ::rmdir(dir.c_str());
    }
  }
  if (!done) {
    run.status = exec_test(test_name, child_env, [&] {
      // Thread stacks are private writable mappings, so they count as data: threads take their
      // stack size from the stack limit, which is lowered to keep the budget for the heap.
      rlimit stack{};
      // The soft limit is only ever lowered; a smaller one stays as it is.
      if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur > kChildStackBytes) {
        stack.rlim_cur = kChildStackBytes;
        if (::setrlimit(RLIMIT_STACK, &stack) != 0) return false;
      }
      const rlimit lim{rlim_t(budget_bytes), rlim_t(budget_bytes)};
      return ::setrlimit(RLIMIT_DATA, &lim) == 0;
    });
    run.mechanism = "RLIMIT_DATA";
  }
  // A child that died before recording its peak leaves the file empty, which reads as 0.
  run.vm_hwm_bytes = std::strtoull(read_file(peak_file).c_str(), nullptr, 10);
  ::unlink(peak_file.c_str());
  return run;
}

}  // namespace vexil::test
