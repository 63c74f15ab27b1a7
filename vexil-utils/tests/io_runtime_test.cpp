/// Tests of the I/O runtime: its one-time build (worker count, configuration errors, the verbose line
/// written once), its named threads, operations that block, fail, panic and nest, and its threads in a
/// forked child and at exit.
#include "vexil-utils/io_runtime.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <latch>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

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
  // More threads than the system starts: refused at once, nothing kept.
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "18446744073709551615"}},
                               builds(std::nullopt, "failed to spawn thread")),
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

// The name of the calling thread.
std::string thread_name() {
  char name[16] = {};
  ::pthread_getname_np(::pthread_self(), name, sizeof(name));
  return name;
}

// The number of this process's threads named as runtime threads.
size_t runtime_threads() {
  size_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name.starts_with("vexil-async-")) ++n;
  }
  return n;
}

// The name of the thread an operation ran on, through the runtime.
Result<std::string> name_of_running_thread() {
  return io_runtime_block_on([]() -> Result<std::string> { return thread_name(); });
}

TEST(IoRuntimeTest, BuiltOnceWithItsNamedThreadsAndRunsOperationsOnThem) {
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "2"}, {"VEXIL_VERBOSE", "1"}},
                               [] {
                                 const size_t before = runtime_threads();
                                 testing::internal::CaptureStderr();
                                 const IoRuntime* first = io_runtime().value();
                                 const IoRuntime* second = io_runtime().value();
                                 const std::string err = testing::internal::GetCapturedStderr();
                                 const std::thread::id caller = std::this_thread::get_id();
                                 Result<bool> other_thread =
                                     io_runtime_block_on([&]() -> Result<bool> {
                                       return std::this_thread::get_id() != caller;
                                     });
                                 Result<std::string> name = name_of_running_thread();
                                 return before == 0 && runtime_threads() == 2 && first == second &&
                                        err == "Async thread count: 2\n" && other_thread.value_or(false) &&
                                        name.value_or("").starts_with("vexil-async-") &&
                                        !first->on_runtime_thread();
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
                                 return !st && !ran && runtime_threads() == 0;
                               }),
            0);
}

TEST(IoRuntimeTest, BlockingOperationsRunSideBySideOnTheirOwnThreads) {
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "3"}},
                               [] {
                                 // Each operation waits until all three run at once: they finish only
                                 // on three runtime threads side by side.
                                 std::latch all_running(3);
                                 std::mutex mu;
                                 std::set<std::string> names;
                                 std::vector<std::thread> callers;
                                 std::atomic<int> ok_count{0};
                                 for (int i = 0; i < 3; ++i) {
                                   callers.emplace_back([&] {
                                     Status st = io_runtime_block_on([&]() -> Status {
                                       all_running.arrive_and_wait();
                                       std::lock_guard lock(mu);
                                       names.insert(thread_name());
                                       return ok();
                                     });
                                     if (st) ++ok_count;
                                   });
                                 }
                                 for (auto& t : callers) t.join();
                                 return ok_count == 3 &&
                                        names == std::set<std::string>{"vexil-async-0", "vexil-async-1",
                                                                       "vexil-async-2"};
                               }),
            0);
}

TEST(IoRuntimeTest, ErrorsAndPanicsReachTheCallerAndTheThreadLivesOn) {
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "1"}}, [] {
              Result<int> failed = io_runtime_block_on([]() -> Result<int> {
                return EngineError::compute("no such row group");
              });
              EXPECT_ENGINE_ERROR(ComputeError, "no such row group", failed);
              Status status = io_runtime_block_on([]() -> Status { return EngineError::invalid_operation("short read"); });
              EXPECT_FALSE(status);
              EXPECT_PANIC("broken page", (void)io_runtime_block_on([]() -> Status { panic("broken page"); }));
              bool other = false;
              try {
                (void)io_runtime_block_on([]() -> Status { throw std::bad_alloc(); });
              } catch (const std::bad_alloc&) {
                other = true;
              }
              EXPECT_TRUE(other);
              // The one thread survived every throw.
              return name_of_running_thread().value_or("") == "vexil-async-0" && runtime_threads() == 1 &&
                     !::testing::Test::HasFailure();
            }),
            0);
}

TEST(IoRuntimeTest, NestedAndCircularWaitsFinishAtOneAndFourThreads) {
  // (pool threads, runtime threads)
  for (const auto& [pool, runtime] : {std::pair{"1", "1"}, {"4", "1"}, {"4", "4"}}) {
    SCOPED_TRACE(testing::Message() << pool << " pool threads, " << runtime << " runtime threads");
    EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", runtime}, {"VEXIL_MAX_THREADS", pool}}, [] {
                // An operation that blocks on the runtime again runs the inner one in place.
                Result<bool> nested = io_runtime_block_on([]() -> Result<bool> {
                  const std::string outer = thread_name();
                  Result<std::string> inner = name_of_running_thread();
                  return inner && *inner == outer && outer.starts_with("vexil-async-");
                });
                // The one runtime thread waits for the pool, whose work waits for the runtime.
                Result<int> circular = io_runtime_block_on([]() -> Result<int> {
                  return install([] {
                    return io_runtime_block_on([]() -> Result<int> { return 7; });
                  });
                });
                // Every pool worker waits for an operation that hands work to the pool.
                std::atomic<int> sum{0};
                worker_pool().parallel_for_each(16, [&](size_t i) {
                  Result<int> r = io_runtime_block_on([&]() -> Result<int> {
                    int inner = 0;
                    worker_pool().parallel_for_each(4, [&](size_t) { ++sum; });
                    inner = int(i);
                    return inner;
                  });
                  if (r) sum += *r;
                });
                return nested.value_or(false) && circular.value_or(0) == 7 && sum == 16 * 4 + 120;
              }),
              0);
  }
}

TEST(IoRuntimeTest, AForkedChildStartsItsOwnThreadsAndExitJoinsThem) {
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "2"}}, [] {
              if (!name_of_running_thread()) return false;
              // The child has none of the parent's threads: its first operation starts its own.
              const int child = test::run_in_child({}, [] {
                return runtime_threads() == 0 && name_of_running_thread().value_or("").starts_with("vexil-async-") &&
                       runtime_threads() == 2;
              });
              // A process that uses the runtime and exits normally ends: its threads are joined.
              const int exits = test::run_in_child({}, [] {
                if (!name_of_running_thread()) return false;
                std::exit(0);
              });
              return child == 0 && exits == 0 && name_of_running_thread().has_value();
            }),
            0);
  // A fork while the parent's one runtime thread is busy: the child's own thread is free.
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "1"}}, [] {
              std::latch started(1), release(1);
              std::thread busy([&] {
                (void)io_runtime_block_on([&]() -> Status {
                  started.count_down();
                  release.wait();
                  return ok();
                });
              });
              started.wait();
              const int child = test::run_in_child({}, [] {
                return name_of_running_thread().value_or("") == "vexil-async-0";
              });
              release.count_down();
              busy.join();
              return child == 0;
            }),
            0);
}

// The index from which the seam refuses to start runtime threads, as a pids limit would.
std::atomic<uint64_t> g_refused_from{0};
int refuse_from_limit(uint64_t index) { return index >= g_refused_from.load() ? EAGAIN : 0; }

// Whether `r` is the refused start of the runtime's threads.
template <class R>
bool spawn_refused(const R& r) {
  return !r && r.error().kind() == ErrorKind::ComputeError &&
         r.error().display().find("failed to spawn thread") != std::string::npos;
}

TEST(IoRuntimeTest, AStartRefusedPartWayEndsWhatItStartedAndTheNextUseStartsFromNone) {
  // A failed call must come back (a started thread that missed its stop would hold it forever):
  // past the bound the child dies of the alarm.
  constexpr unsigned kBoundSeconds = 60;
  for (uint64_t refused_from : {0, 2}) {
    SCOPED_TRACE(testing::Message() << "the start of thread " << refused_from << " refused, of 3");
    g_refused_from = refused_from;
    // At the build: nothing is kept, and the next call builds the runtime.
    EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "3"}},
                                 [] {
                                   ::alarm(kBoundSeconds);
                                   detail::set_io_runtime_spawn_check(&refuse_from_limit);
                                   const bool refused = spawn_refused(io_runtime());
                                   const size_t left = runtime_threads();
                                   detail::set_io_runtime_spawn_check(nullptr);
                                   return refused && left == 0 && name_of_running_thread().has_value() &&
                                          runtime_threads() == 3;
                                 }),
              0);
    // In a forked child, whose first operation starts the threads: each refused start ends what it
    // started, and the one that succeeds starts the count once.
    EXPECT_EQ(test::run_in_child(Env{{"VEXIL_ASYNC_THREAD_COUNT", "3"}},
                                 [] {
                                   if (!name_of_running_thread()) return false;
                                   detail::set_io_runtime_spawn_check(&refuse_from_limit);
                                   const int child = test::run_in_child({}, [] {
                                     ::alarm(kBoundSeconds);
                                     const bool first = spawn_refused(name_of_running_thread());
                                     const size_t after_first = runtime_threads();
                                     const bool second = spawn_refused(name_of_running_thread());
                                     const size_t after_second = runtime_threads();
                                     detail::set_io_runtime_spawn_check(nullptr);
                                     return first && second && after_first == 0 && after_second == 0 &&
                                            name_of_running_thread().has_value() && runtime_threads() == 3;
                                   });
                                   detail::set_io_runtime_spawn_check(nullptr);
                                   return child == 0 && runtime_threads() == 3;
                                 }),
              0);
  }
}

}  // namespace
}  // namespace vexil
