/// WorkerPool: the process-wide work-stealing pool on which all parallel engine work runs.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace vexil {

class WorkerPool;

namespace detail {

/// A unit of work in the pool's queues. `execute` runs it and signals its completion; the job may be
/// gone as soon as that signal is visible.
struct Job {
  void (*execute)(Job*) = nullptr;
};

/// A borrowed callable, type-erased without allocation.
struct FnRef {
  void* obj;
  void (*call)(void*);
  template <class F>
  static FnRef of(F& f) {
    return FnRef{&f, [](void* o) { (*static_cast<F*>(o))(); }};
  }
  void operator()() const { call(obj); }
};

}  // namespace detail

class Scope;

/// A pool of worker threads with fork-join, parallel iteration over index ranges and scoped spawning.
/// With one thread it starts no thread at all and every operation runs in place on the caller.
/// An exception thrown by a task (a Panic, bad_alloc, ...) never ends a worker: it reaches the caller
/// that waits for the task, after all work forked alongside it has finished. Worker threads block
/// asynchronous signals, so the host's main thread keeps receiving them.
class WorkerPool {
 public:
  /// Starts `threads` workers (0: the processor count) named by `worker_thread_name(prefix, i)`.
  /// Panics with "could not spawn threads: ..." when the system refuses a thread.
  WorkerPool(size_t threads, std::string name_prefix);
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  /// Stops and joins the workers (the process-wide pool is never destroyed).
  ~WorkerPool();

  /// Returns the number of worker threads (at least 1). Callers split work into this many parts and
  /// take their single-threaded paths when it is below 2.
  size_t thread_count() const { return threads_; }

  /// Returns true when the calling thread is one of this pool's workers.
  bool is_worker_thread() const;
  /// Returns the index of the calling worker thread of this pool, or nullopt.
  std::optional<size_t> current_thread_index() const;

  /// Runs `f` inside the pool and returns its result. A thread outside the pool hands it over and
  /// blocks until it has finished; a worker (or a one-thread pool) runs it in place. Rethrows what
  /// `f` throws.
  template <class F>
  auto install(F&& f) -> std::invoke_result_t<F&>;

  /// Runs `a` and `b`, possibly in parallel, and returns when both are done. Rethrows the exception
  /// of `a` (else of `b`) only after both have finished; `b` is skipped when `a` throws before `b`
  /// started.
  template <class A, class B>
  void join(A&& a, B&& b);

  /// Calls `f(lo, hi)` on disjoint subranges covering [begin, end), in parallel; subranges hold at
  /// least `min_len` indexes (but the last). Returns when all calls are done.
  template <class F>
  void parallel_for(size_t begin, size_t end, F&& f, size_t min_len = 1);

  /// Calls `f(i)` for every i in [0, n), in parallel.
  template <class F>
  void parallel_for_each(size_t n, F&& f, size_t min_len = 1) {
    parallel_for(0, n, [&](size_t lo, size_t hi) {
      for (size_t i = lo; i < hi; ++i) f(i);
    }, min_len);
  }

  /// Runs `body(scope)`, where `scope.spawn(g)` starts `g` as a subtask; returns once the body and
  /// every spawned subtask have finished, then rethrows the first exception any of them threw.
  template <class F>
  void scope(F&& body);

 private:
  friend class Scope;
  template <class F>
  friend struct StackJob;
  struct State;

  bool sequential() const { return threads_ == 1; }
  /// Hands `f` to the pool from outside and blocks until done; rethrows its exception.
  void run_outside(detail::FnRef f);
  void push_local(detail::Job* job);
  bool pop_local_if(detail::Job* job);
  /// Runs queued work until `done` is set (workers only).
  void wait_until(const std::atomic<bool>& done);
  /// Sets `done` and wakes every waiter; the owner of `done` may vanish right after.
  void complete(std::atomic<bool>& done);
  template <class F>
  void split_range(size_t lo, size_t hi, size_t grain, F& f);

  size_t threads_;
  std::unique_ptr<State> state_;
};

/// The handle through which a scope's body spawns subtasks.
class Scope {
 public:
  /// Starts `f` (moved into the task) to run before the scope returns.
  template <class F>
  void spawn(F&& f);

 private:
  friend class WorkerPool;
  template <class F>
  friend struct SpawnJob;
  explicit Scope(WorkerPool* pool) : pool_(pool) {}
  void record(std::exception_ptr e);
  void task_done();
  void enqueue(detail::Job* job);
  void run_inline_queue();

  WorkerPool* pool_;
  std::atomic<size_t> pending_{1};  // the body counts as one until it returns
  std::atomic<bool> all_done_{false};
  std::mutex mu_;
  std::exception_ptr first_error_;
  std::vector<detail::Job*> inline_queue_;  // one-thread pools run spawned tasks at the scope's end
};

/// Returns the process-wide pool, building it on first use from VEXIL_MAX_THREADS and
/// VEXIL_THREAD_NAME (read once the pool is built). A VEXIL_MAX_THREADS that is not a whole number
/// panics with 'VEXIL_MAX_THREADS must be a whole number of threads, not "<value>"', and a count the
/// system cannot start panics naming the setting; neither is remembered, so a later call with the
/// variable fixed builds the pool. In a forked child the pool is rebuilt with the same
/// settings before first use, since the parent's workers do not exist there.
WorkerPool& worker_pool();
/// Returns worker_pool().thread_count().
inline size_t thread_count() { return worker_pool().thread_count(); }
/// Starts a detached thread (host signals blocked in it) running `fn(arg)`; false when no thread could start.
/// For background releases only: `fn` must not throw.
bool spawn_detached_thread(void (*fn)(void*), void* arg) noexcept;
/// Returns "<prefix>-<index>".
std::string worker_thread_name(std::string_view prefix, size_t index);

/// Runs `f` on the process-wide pool (see WorkerPool::install).
template <class F>
auto install(F&& f) {
  return worker_pool().install(std::forward<F>(f));
}
/// Runs `a` and `b` on the process-wide pool (see WorkerPool::join).
template <class A, class B>
void join(A&& a, B&& b) {
  worker_pool().join(std::forward<A>(a), std::forward<B>(b));
}

}  // namespace vexil

#include "vexil-utils/worker_pool_inl.h"
