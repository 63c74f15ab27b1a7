/// Tests of the I/O runtime's one-time build: its worker count, the configuration errors at first
/// use, the verbose line written once, and the blocking run of an operation.
#include "vexil-utils/io_runtime.h"

#include <algorithm>
#include <string>

#include "vexil-testing/testing.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {
namespace {

using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;

// In a child: the runtime builds with `workers`, or fails with `message` (then twice: nothing is
// kept from a failed build).
std::function<bool()> builds(std::optional<uint64_t> workers, std::string message = "") {
  return [workers, message] {
    for (int attempt = 0; attempt < 2; ++attempt) {
      Result<const IoRuntime*> r = io_runtime();
      if (workers) return r.has_value() && (*r)->worker_count() == *workers;
      if (r.has_value() || r.error().kind() != ErrorKind::ComputeError) return false;
      if (r.error().display().find(message) == std::string::npos) return false;
    }
    return true;
  };
}

TEST(IoRuntimeTest, WorkerCountAndConfigurationErrors) {
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "+3"}}, builds(3)), 0);
  EXPECT_EQ(
      test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "3 "}}, builds(std::nullopt, "integer")),
      0);
  EXPECT_EQ(
      test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "-1"}}, builds(std::nullopt, "integer")),
      0);
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "0"}},
                               builds(std::nullopt, "Worker threads cannot be set to 0")),
            0);
  // Unset: the pool's thread count clamped to 1..4.
  EXPECT_EQ(test::run_in_child(
                Env{{"VEXIL_ASYNC_THREAD_COUNT", std::nullopt}, {"VEXIL_MAX_THREADS", "16"}},
                [] {
                  Result<const IoRuntime*> r = io_runtime();
                  return r.has_value() &&
                         (*r)->worker_count() == std::clamp<uint64_t>(thread_count(), 1, 4);
                }),
            0);
}

TEST(IoRuntimeTest, BuiltOnceAndRunsOnTheCallingThread) {
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "2"}, {"VEXIL_VERBOSE", "1"}},
                               [] {
                                 testing::internal::CaptureStderr();
                                 const IoRuntime* first = io_runtime().value();
                                 const IoRuntime* second = io_runtime().value();
                                 const std::string err = testing::internal::GetCapturedStderr();
                                 const std::thread::id caller = std::this_thread::get_id();
                                 Result<bool> same_thread =
                                     io_runtime_block_on([&]() -> Result<bool> {
                                       return std::this_thread::get_id() == caller;
                                     });
                                 return first == second && err == "Async thread count: 2\n" &&
                                        same_thread.value_or(false);
                               }),
            0);
  // A configuration error is what the blocked operation returns, without running it.
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "x"}},
                               [] {
                                 bool ran = false;
                                 Status st = io_runtime_block_on([&]() -> Status {
                                   ran = true;
                                   return ok();
                                 });
                                 return !st && !ran;
                               }),
            0);
}

}  // namespace
}  // namespace vexil
