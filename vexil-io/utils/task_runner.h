/// The narrow hook through which I/O code runs independent tasks in parallel.
#pragma once

#include <cstddef>
#include <functional>

namespace vexil::io {

/// Runs `n` independent tasks (each called with its index) and returns once all have finished; an
/// exception of a task reaches the caller after the others ended. The worker pool implements it;
/// the default runs the tasks one after another on the calling thread.
struct TaskRunner {
  size_t thread_count = 1;
  std::function<void(size_t n, const std::function<void(size_t)>& task)> run_all;

  void run(size_t n, const std::function<void(size_t)>& task) const {
    if (run_all) {
      run_all(n, task);
    } else {
      for (size_t i = 0; i < n; ++i) task(i);
    }
  }
};

}  // namespace vexil::io
