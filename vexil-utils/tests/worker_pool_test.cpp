/// Tests of the worker pool: fork-join, ranges, scopes, failures, settings, signals and forking.
#include "vexil-utils/worker_pool.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <set>
#include <thread>

#include "vexil-testing/testing.h"
#include "vexil-utils/env_switches.h"
#include "vexil-utils/sys.h"

namespace vexil {
namespace {

using namespace std::chrono_literals;

// Sums [lo, hi) by halving until a piece has fewer than 1000 numbers; `lo` must not exceed `hi`,
// as the unsigned difference would wrap. A million numbers are split ten times, into pieces of 976
// or 977.
uint64_t parallel_sum(WorkerPool& pool, uint64_t lo, uint64_t hi) {
  if (hi - lo < 1000) {
    uint64_t s = 0;
    for (uint64_t i = lo; i < hi; ++i) s += i;
    return s;
  }
  uint64_t mid = lo + (hi - lo) / 2, a = 0, b = 0;
  // Each side writes only its own local, and join returns after both are done, so the sum below
  // needs no lock.
  pool.join([&] { a = parallel_sum(pool, lo, mid); }, [&] { b = parallel_sum(pool, mid, hi); });
  return a + b;
}

TEST(WorkerPoolTest, ForkJoinAndRanges) {
  // One thread takes the sequential path without workers, four take the queues and stealing; both
  // must give the same results.
  for (size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads, "t");
    EXPECT_EQ(pool.thread_count(), threads);
    uint64_t n = 1'000'000;
    EXPECT_EQ(pool.install([&] { return parallel_sum(pool, 0, n); }), n * (n - 1) / 2);
    // Every index is visited exactly once, with the minimum piece length honoured.
    std::vector<std::atomic<int>> hits(100'003);
    std::atomic<bool> short_piece{false};
    pool.parallel_for(0, hits.size(), [&](size_t lo, size_t hi) {
      // Only the piece that ends the range may be short: 100,003 is 1562 pieces of 64 and 35 left
      // over.
      if (hi - lo < 64 && hi != hits.size()) short_piece = true;
      for (size_t i = lo; i < hi; ++i) hits[i].fetch_add(1);
    }, 64);
    for (auto& h : hits) ASSERT_EQ(h.load(), 1);
    EXPECT_FALSE(short_piece.load());
    // An empty range must not call the body at all.
    pool.parallel_for(5, 5, [&](size_t, size_t) { ADD_FAILURE(); });
  }
}

TEST(WorkerPoolTest, InstallRunsOnWorkersAndInPlace) {
  WorkerPool pool(3, "t");
  // Worker identity is thread-local and set in worker_loop, so the thread that built the pool is
  // not one of its workers.
  EXPECT_FALSE(pool.is_worker_thread());
  auto outside = std::this_thread::get_id();
  auto inside = pool.install([&] {
    EXPECT_TRUE(pool.is_worker_thread());
    EXPECT_LT(*pool.current_thread_index(), 3u);
    // Already on a worker: runs in place.
    auto id = std::this_thread::get_id();
    // Queueing here and blocking for the result would tie up this worker, and with all workers
    // doing so nobody would be left to run the jobs.
    EXPECT_EQ(pool.install([] { return std::this_thread::get_id(); }), id);
    return id;
  });
  EXPECT_NE(inside, outside);
  // A one-thread pool starts no thread and runs everything on the caller.
  WorkerPool single(1, "s");
  EXPECT_EQ(single.install([] { return std::this_thread::get_id(); }), outside);
  std::thread::id a, b;
  single.join([&] { a = std::this_thread::get_id(); }, [&] { b = std::this_thread::get_id(); });
  EXPECT_EQ(a, outside);
  EXPECT_EQ(b, outside);
  // Zero asks for one thread per processor.
  WorkerPool dflt(0, "d");
  EXPECT_GE(dflt.thread_count(), 1u);
}

TEST(WorkerPoolTest, FailuresReachTheCallerAfterSiblingsFinish) {
  for (size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads, "t");
    EXPECT_PANIC("boom", pool.install([] { panic("boom"); }));
    // The left side fails at about 30 ms while the right side, if started alongside, runs until
    // about 60 ms. The right side uses this local by reference, so join must not unwind past it
    // while that side still runs.
    std::atomic<int> b_state{0};  // 1 started, 2 finished
    try {
      pool.join([] {
        std::this_thread::sleep_for(30ms);
        panic("left failed");
      }, [&] {
        b_state = 1;
        std::this_thread::sleep_for(60ms);
        b_state = 2;
      });
      ADD_FAILURE() << "expected a panic";
    } catch (const Panic& p) {
      EXPECT_EQ(p.message(), "left failed");
      // 0 is accepted too, since the right side may not have started when the left one failed;
      // only 1 means it was still running.
      EXPECT_NE(b_state.load(), 1) << "the panic overtook a running sibling";
    }
    EXPECT_PANIC("right failed", pool.join([] {}, [] { panic("right failed"); }));
    // Just the piece starting at 0 throws, and the exception must arrive with its own type, not
    // turned into a Panic.
    EXPECT_THROW(pool.parallel_for(0, 1000, [](size_t lo, size_t) {
      if (lo == 0) throw std::runtime_error("range");
    }), std::runtime_error);
    // The workers survive and keep serving.
    EXPECT_EQ(pool.install([&] { return parallel_sum(pool, 0, 10'000); }), 49'995'000u);
  }
}

TEST(WorkerPoolTest, ScopedSpawn) {
  for (size_t threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads, "t");
    std::atomic<int> done{0};
    pool.scope([&](Scope& s) {
      for (int i = 0; i < 100; ++i) {
        // `i` is copied because the task may run after the loop has moved on; `s` and `done` can
        // be references because scope waits for its tasks.
        s.spawn([&, i] {
          // Spawns from inside a running task. With one thread this appends to the inline queue
          // while it is being run, which works because run_inline_queue goes by index and rereads
          // the size.
          if (i % 10 == 0) s.spawn([&] { done.fetch_add(1); });
          std::this_thread::sleep_for(100us);
          done.fetch_add(1);
        });
      }
    });
    // 100 outer tasks plus one nested task for each of i = 0, 10, ..., 90.
    EXPECT_EQ(done.load(), 110);
    std::atomic<int> finished{0};
    EXPECT_PANIC("spawned failed", pool.scope([&](Scope& s) {
      s.spawn([] { panic("spawned failed"); });
      for (int i = 0; i < 20; ++i) s.spawn([&] {
        std::this_thread::sleep_for(1ms);
        finished.fetch_add(1);
      });
    }));
    // The failure is rethrown only after the other tasks have run, so all 20 are counted.
    EXPECT_EQ(finished.load(), 20);
  }
}

TEST(WorkerPoolTest, WorkersBlockHostSignals) {
  WorkerPool pool(2, "sig");
  sigset_t mine;
  // With a null set the call changes nothing and only reads the mask. SIGINT must be open here:
  // threads inherit their creator's mask, so otherwise the check below would prove nothing about
  // the pool.
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGINT));
  bool blocked = pool.install([] {
    sigset_t set;
    pthread_sigmask(SIG_BLOCK, nullptr, &set);
    // SIGSEGV stays open because a fault is raised on the faulting thread itself, and a handler
    // could not run there if it were blocked.
    return sigismember(&set, SIGINT) && sigismember(&set, SIGPIPE) && sigismember(&set, SIGCHLD) &&
           sigismember(&set, SIGUSR1) && !sigismember(&set, SIGSEGV);
  });
  EXPECT_TRUE(blocked);
}

TEST(WorkerPoolTest, ParseThreadCount) {
  // `kind` is compared only for texts without a value, so `{}` is a filler elsewhere. The two
  // longest texts are the largest 64-bit value and one more than it.
  struct Case { const char* text; std::optional<uint64_t> value; ParseIntErrorKind kind; } cases[] = {
      {"4", 4, {}}, {"+4", 4, {}}, {"0004", 4, {}}, {"0", 0, {}},
      {"18446744073709551615", UINT64_MAX, {}},
      {"", std::nullopt, ParseIntErrorKind::Empty},
      {"+", std::nullopt, ParseIntErrorKind::InvalidDigit},
      {"-", std::nullopt, ParseIntErrorKind::InvalidDigit},
      {"-4", std::nullopt, ParseIntErrorKind::InvalidDigit},
      {" 4", std::nullopt, ParseIntErrorKind::InvalidDigit},
      {"4 ", std::nullopt, ParseIntErrorKind::InvalidDigit},
      {"four", std::nullopt, ParseIntErrorKind::InvalidDigit},
      {"++4", std::nullopt, ParseIntErrorKind::InvalidDigit},
      {"18446744073709551616", std::nullopt, ParseIntErrorKind::PosOverflow},
  };
  for (const auto& c : cases) {
    auto r = parse_u64_decimal(c.text);
    EXPECT_EQ(r.has_value(), c.value.has_value()) << '"' << c.text << '"';
    if (r && c.value) {
      EXPECT_EQ(*r, *c.value) << c.text;
    }
    // Guarded so that a wrong outcome is reported by the check above instead of reading an absent
    // value or error.
    if (!r && !c.value) {
      EXPECT_EQ(r.error(), c.kind) << c.text;
    }
  }
  EXPECT_EQ(parse_int_error_debug(ParseIntErrorKind::InvalidDigit), "ParseIntError { kind: InvalidDigit }");
}

// Returns the names of this process's threads.
std::multiset<std::string> thread_names() {
  // A multiset, because names may repeat once cut: both workers of "averyverylongprefix" show up
  // as "averyverylongpr".
  std::multiset<std::string> names;
  DIR* dir = ::opendir("/proc/self/task");
  while (dirent* e = ::readdir(dir)) {
    // Skips "." and ".."; the other entries are thread ids.
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(fmt::format("/proc/self/task/{}/comm", e->d_name));
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  ::closedir(dir);
  return names;
}

TEST(WorkerPoolTest, GlobalPoolSettings) {
  using Env = std::vector<std::pair<std::string, std::optional<std::string>>>;
  auto names_are = [](size_t n, std::string prefix) {
    // Captures by copy, since the returned check runs after `n` and `prefix` of this call are
    // gone.
    return [=] {
      // Must come before the names are read: nothing else in the child starts the pool. Its
      // constructor names the threads before returning, so no wait is needed.
      if (thread_count() != n) return false;
      auto names = thread_names();
      for (size_t i = 0; i < n; ++i) {
        if (names.count(worker_thread_name(prefix, i).substr(0, 15)) == 0) return false;
      }
      return true;
    };
  };
  // Each setting gets its own child because the global pool is built once per process.
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_MAX_THREADS", "3"}, {"VEXIL_THREAD_NAME", "etl"}},
                                  names_are(3, "etl")), 0);
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_MAX_THREADS", "+2"}, {"VEXIL_THREAD_NAME", std::nullopt}},
                                  names_are(2, "vexil")), 0);
  // An empty prefix counts as set and gives "-0" and "-1", not the default name.
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_MAX_THREADS", "2"}, {"VEXIL_THREAD_NAME", ""}},
                                  names_are(2, "")), 0);
  // Linux keeps 15 bytes of a name.
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_MAX_THREADS", "2"}, {"VEXIL_THREAD_NAME", "averyverylongprefix"}},
                                  names_are(2, "averyverylongprefix")), 0);
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_MAX_THREADS", std::nullopt}}, [] {
    return thread_count() == processor_count();
  }), 0);
  // Settings are read once: a later change has no effect; the default prefetch size follows the pool.
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_MAX_THREADS", "12"}, {"VEXIL_PREFETCH_SIZE", std::nullopt}}, [] {
    if (&worker_pool() != &worker_pool()) return false;
    ::setenv("VEXIL_MAX_THREADS", "2", 1);
    // 24 is twice the 12 threads, whereas the one-thread case below expects 16.
    return thread_count() == 12 && prefetch_size().value() == 24;
  }), 0);
  EXPECT_EQ(test::run_in_child(Env{{"VEXIL_MAX_THREADS", "1"}, {"VEXIL_PREFETCH_SIZE", std::nullopt}}, [] {
    // The only thread is the main one, as a one-thread pool starts no workers.
    return prefetch_size().value() == 16 && thread_names().size() == 1;
  }), 0);
}

TEST(WorkerPoolTest, ConcurrentFirstUseBuildsOnce) {
  EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", "2"}}, [] {
    WorkerPool* seen[8];
    std::vector<std::thread> ts;
    // Each thread fills its own slot, and the joins below make the slots ready to read.
    for (auto& s : seen) ts.emplace_back([&s] { s = &worker_pool(); });
    for (auto& t : ts) t.join();
    for (auto* s : seen) if (s != seen[0]) return false;
    return true;
  }), 0);
}

TEST(WorkerPoolTest, BadThreadCountIsNamedAndNotRemembered) {
  for (const char* value : {"", "+", "-1", " 4", "4.5", "0x10", "1e3", "abc", "18446744073709551616"}) {
    SCOPED_TRACE(value);
    int code = test::run_in_child({{"VEXIL_MAX_THREADS", value}}, [&] {
      std::string first, second;
      // The second attempt must parse the variable again and fail with the same text, which shows
      // that the first failure was not stored.
      try { worker_pool(); } catch (const Panic& p) { first = p.message(); }
      try { worker_pool(); } catch (const Panic& p) { second = p.message(); }
      // Fixed, the next use builds the pool.
      ::setenv("VEXIL_MAX_THREADS", "2", 1);
      const std::string want = fmt::format("VEXIL_MAX_THREADS must be a whole number of threads, not \"{}\"", value);
      return first == want && second == want && thread_count() == 2;
    });
    EXPECT_EQ(code, 0);
  }
}

TEST(WorkerPoolTest, RefusedStartIsNotRemembered) {
  // More threads than any kernel allows: refused at once, naming the setting; once the setting is
  // fixed, the next use builds the pool.
  EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", "10000000"}}, [] {
    std::string first;
    try { worker_pool(); } catch (const Panic& p) { first = p.message(); }
    ::setenv("VEXIL_MAX_THREADS", "2", 1);
    // The start of the message comes from the check made before any thread is created, and the
    // setting in brackets is appended because the variable was set.
    return first.starts_with("could not spawn threads: ThreadPoolBuildError") &&
           first.find("the system can start at most") != std::string::npos &&
           first.ends_with("(VEXIL_MAX_THREADS=10000000)") && thread_count() == 2;
  }), 0);
  auto room = startable_thread_count();
  ASSERT_TRUE(room.has_value());
  EXPECT_GT(*room, 0u);
}

TEST(WorkerPoolTest, ForkedChildGetsAWorkingPool) {
  EXPECT_EQ(test::run_in_child({{"VEXIL_MAX_THREADS", "4"}}, [] {
    WorkerPool& parent_pool = worker_pool();
    // Puts the parent's workers to use first, so the fork happens with a live pool. The sum is
    // 100,000 * 99,999 / 2.
    if (parent_pool.install([&] { return parallel_sum(parent_pool, 0, 100'000); }) != 4'999'950'000u) return false;
#if defined(__SANITIZE_ADDRESS__)
    // The address sanitizer's allocator takes no locks around fork: a worker still freeing its
    // finished job at that moment would leave the child's allocator locked. Let the workers settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
#endif
    // Fork copies only the calling thread, so the child has none of the four workers; the fork
    // handler clears the global pool pointer there.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::alarm(120);  // a hang would fail the test instead of blocking it (generous: CI machines may be loaded)
      // Asks for the pool anew, which builds one from the remembered thread count. `parent_pool`
      // must not be used here, as its workers do not exist in the child.
      WorkerPool& pool = worker_pool();
      bool ok = pool.thread_count() == 4 &&
                pool.install([&] { return parallel_sum(pool, 0, 100'000); }) == 4'999'950'000u;
      ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by the alarm has not exited normally, so it counts as a failure too.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }), 0);
}

}  // namespace
}  // namespace vexil
