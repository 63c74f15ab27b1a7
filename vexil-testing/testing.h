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

/// CPU seconds the calling thread has used: complexity checks compare these rather than wall time,
/// which other processes on a shared machine stretch.
inline double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

}  // namespace vexil::test
