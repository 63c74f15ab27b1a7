/// The process-wide I/O runtime of the file readers: its own named worker threads, built once with
/// their count, and the blocking run of an operation on one of them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "vexil-error/macros.h"
#include "vexil-error/result.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

/// The runtime: `worker_count` threads of its own (separate from the WorkerPool) that run the
/// operations handed to `run`. Its threads block the host's asynchronous signals and are named
/// "vexil-async-{i}". They are joined at process exit; a forked child, which has none of them,
/// starts its own at its first `run`.
class IoRuntime {
 public:
  /// Starts `workers` threads; a start the system refuses is ComputeError "failed to spawn thread:
  /// {reason}" (nothing is left running then).
  static Result<std::unique_ptr<IoRuntime>> start(uint64_t workers);
  ~IoRuntime();
  IoRuntime(const IoRuntime&) = delete;
  IoRuntime& operator=(const IoRuntime&) = delete;

  uint64_t worker_count() const { return workers_; }
  /// Whether the calling thread is one of the runtime's threads.
  bool on_runtime_thread() const;
  /// Runs `op` on a free runtime thread and blocks until it has returned, rethrowing what it threw;
  /// the host's thread asks the host for interrupts while it waits. `op` runs in place on the caller
  /// instead on a runtime thread, when every runtime thread is taken, or when the caller is the last
  /// WorkerPool worker not waiting for the runtime (`op` may hand work to the pool), so nested and
  /// circular waits cannot block one another. Fails only when a forked child cannot start its threads
  /// (none of them is left then, and the next `run` starts them anew).
  Status run(detail::FnRef op) const;

  /// Stops and joins the threads (the calling thread, when it is one of them, is left to end on its own).
  void shutdown();

  struct State;  // opaque

 private:
  friend struct IoRuntimeFork;
  IoRuntime(uint64_t workers, std::unique_ptr<State> state);
  uint64_t workers_;
  std::unique_ptr<State> state_;
};

/// Returns the runtime, built on the first successful call (concurrent first callers wait for one
/// build). Its worker count is VEXIL_ASYNC_THREAD_COUNT (unsigned decimal, one optional "+"; read
/// when the runtime is built), else the WorkerPool's thread count clamped to 1..4. A value that
/// does not parse is ComputeError "integer: ParseIntError { kind: .. }", 0 is ComputeError "Worker
/// threads cannot be set to 0"; nothing is built then. Under VEXIL_VERBOSE the build writes "Async
/// thread count: {}" once.
Result<const IoRuntime*> io_runtime();

namespace detail {
/// A test seam: when set, asked before each runtime thread is started (with its index); a nonzero
/// errno it returns refuses that start as the system would. Unset (null) in normal use.
void set_io_runtime_spawn_check(int (*check)(uint64_t index));
}  // namespace detail

/// Runs `op` to completion on a runtime thread while the calling thread blocks (see `IoRuntime::run`),
/// after making sure the runtime exists (its configuration error is returned instead, without running
/// `op`). `op` returns a Result or a Status; a panic it throws reaches the caller.
template <class F>
auto io_runtime_block_on(F&& op) -> std::invoke_result_t<F&&> {
  using R = std::invoke_result_t<F&&>;
  VEXIL_ASSIGN_OR_RETURN(const IoRuntime* runtime, io_runtime());
  std::optional<R> out;
  auto task = [&] { out.emplace(std::forward<F>(op)()); };
  VEXIL_TRY(runtime->run(detail::FnRef::of(task)));
  return std::move(*out);
}

}  // namespace vexil
