/// The process-wide I/O runtime of the file readers: built once with its worker count, and the
/// blocking run of an operation on it.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "vexil-error/macros.h"
#include "vexil-error/result.h"

namespace vexil {

/// The runtime's configuration. No engine path hands it a task, timer or I/O event (remote and
/// async reads are refused), so it starts no threads: an operation it is asked to run runs on the
/// calling thread, which blocks until it is done.
class IoRuntime {
 public:
  explicit IoRuntime(uint64_t workers) : workers_(workers) {}
  uint64_t worker_count() const { return workers_; }

 private:
  uint64_t workers_;
};

/// Returns the runtime, built on the first successful call (concurrent first callers wait for one
/// build). Its worker count is VEXIL_ASYNC_THREAD_COUNT (unsigned decimal, one optional "+"; read
/// when the runtime is built), else the WorkerPool's thread count clamped to 1..4. A value that
/// does not parse is ComputeError "integer: ParseIntError { kind: .. }", 0 is ComputeError "Worker
/// threads cannot be set to 0"; nothing is built then. Under VEXIL_VERBOSE the build writes "Async
/// thread count: {}" once.
Result<const IoRuntime*> io_runtime();

/// Runs `op` to completion for the calling thread, after making sure the runtime exists (its
/// configuration error is returned instead). `op` returns a Result or a Status.
template <class F>
auto io_runtime_block_on(F&& op) -> std::invoke_result_t<F&&> {
  VEXIL_TRY(io_runtime());
  return std::forward<F>(op)();
}

}  // namespace vexil
