/// Test support shared by every component's tests.
#pragma once

#include <gtest/gtest.h>
#include <time.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexil-error/macros.h"

/// Fails the test unless the Result or Status succeeded, showing the error's display text.
#define ASSERT_OK(expr)                                                                \
  do {                                                                                 \
    auto&& _r = (expr);                                                                \
    ASSERT_TRUE(_r.has_value()) << "error: " << _r.error().display();                  \
  } while (false)

#define EXPECT_OK(expr)                                                                \
  do {                                                                                 \
    auto&& _r = (expr);                                                                \
    EXPECT_TRUE(_r.has_value()) << "error: " << _r.error().display();                  \
  } while (false)

#define VEXIL_TEST_AOA_IMPL(tmp, lhs, expr)                                            \
  auto tmp = (expr);                                                                   \
  ASSERT_TRUE(tmp.has_value()) << "error: " << tmp.error().display();                  \
  lhs = std::move(tmp).value()

/// Binds the value of a successful Result, or fails the test.
#define ASSERT_OK_AND_ASSIGN(lhs, expr) \
  VEXIL_TEST_AOA_IMPL(VEXIL_CONCAT(_vexil_test_aoa_, __COUNTER__), lhs, expr)

/// Expects a failed Result of `Kind` whose display text contains `substr`.
#define EXPECT_ENGINE_ERROR(Kind, substr, expr)                                        \
  do {                                                                                 \
    auto&& _r = (expr);                                                                \
    if (_r.has_value()) {                                                              \
      ADD_FAILURE() << "expected " #Kind " error, got a value";                        \
    } else {                                                                           \
      EXPECT_EQ(_r.error().kind(), ::vexil::ErrorKind::Kind)                           \
          << "display: " << _r.error().display();                                      \
      EXPECT_NE(_r.error().display().find(substr), std::string::npos)                  \
          << "display: " << _r.error().display();                                      \
    }                                                                                  \
  } while (false)

/// Expects `stmt` to panic with a message containing `substr`.
#define EXPECT_PANIC(substr, stmt)                                                     \
  do {                                                                                 \
    try {                                                                              \
      stmt;                                                                            \
      ADD_FAILURE() << "expected a panic";                                             \
    } catch (const ::vexil::Panic& _p) {                                               \
      EXPECT_NE(_p.message().find(substr), std::string::npos) << "panic: " << _p.message(); \
    }                                                                                  \
  } while (false)

namespace vexil::test {

/// Runs `body` in a forked child with `env` applied (a nullopt value unsets the variable) and returns
/// the child's exit code: 0 when `body` returns true, 1 when false, 2 on an exception, 3 on a signal.
/// Used for settings the engine reads once per process.
int run_in_child(const std::vector<std::pair<std::string, std::optional<std::string>>>& env,
                 const std::function<bool()>& body);

/// Runs the test `test_name` ("Suite.Name") of this binary in a fresh process (fork and exec, so
/// settings the engine reads once per process are read anew) with `env` applied and
/// VEXIL_TEST_FRESH_CHILD set. Returns its exit status: 0 when the test passed, 128 + the signal
/// when one ended it, 127 when the exec failed.
int run_test_fresh(const char* test_name, const std::vector<std::pair<std::string, std::string>>& env);

/// True in a process started by `run_test_fresh` or `run_test_under_memory_budget`.
bool in_fresh_child();

/// What `run_test_under_memory_budget` saw.
struct MemoryBudgetRun {
  /// As `run_test_fresh`; 126 when the child could not enter its limit.
  int status = 127;
  /// How the budget was applied: "cgroup v2 memory.max" or "RLIMIT_DATA".
  std::string mechanism;
  /// The child's peak resident set (VmHWM) in bytes, as `record_peak_memory` reported it; 0 when it
  /// did not report.
  uint64_t vm_hwm_bytes = 0;
  /// The mechanism and the peak as one line for test output.
  std::string describe(uint64_t budget_bytes) const;
};

/// Runs the test `test_name` in a fresh process (as `run_test_fresh`) under a memory limit of
/// `budget_bytes`: a new cgroup v2 below this process's own, with `memory.max` set, when the memory
/// controller is delegated there; else a soft and hard RLIMIT_DATA (with the stack limit, and so the
/// size of thread stacks, lowered to 2 MiB, as stacks count as data). The child's body calls
/// `record_peak_memory` when done.
MemoryBudgetRun run_test_under_memory_budget(const char* test_name, uint64_t budget_bytes,
                                             const std::vector<std::pair<std::string, std::string>>& env);

/// False under AddressSanitizer, whose shadow memory a data limit refuses and whose own overhead a
/// budget does not allow for: budget tests skip there.
inline bool memory_budget_supported() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

/// Reads VmHWM of /proc/self/status in bytes (0 when unreadable).
uint64_t peak_resident_bytes();

/// In a child of `run_test_under_memory_budget`: reports the process's VmHWM to the parent; a no-op
/// elsewhere.
void record_peak_memory();

/// CPU seconds the calling thread has used: complexity checks compare these rather than wall time,
/// which other processes on a shared machine stretch.
inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace vexil::test
