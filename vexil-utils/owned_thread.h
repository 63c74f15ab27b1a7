/// OwnedThread: a joinable thread owned by one object; the body's failure reaches whoever joins it.
#pragma once

#include <exception>
#include <functional>
#include <memory>

#include "vexil-error/result.h"

namespace vexil {

/// A thread that runs one body to its end. Nothing the body throws leaves the thread: a Status it
/// returns, or the exception it throws, is kept for `join`. The thread blocks the host's
/// asynchronous signals, as pool workers do. Move-only; the destructor joins a thread not joined
/// yet (the owner must first release whatever the body waits for) and drops its result.
class OwnedThread {
 public:
  OwnedThread() = default;
  OwnedThread(OwnedThread&&) noexcept = default;
  OwnedThread& operator=(OwnedThread&& o) noexcept;
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;
  ~OwnedThread();

  /// Starts `body` (it may own move-only values) on a new thread; a refused start is ComputeError "failed to spawn thread".
  static Result<OwnedThread> start(std::move_only_function<Status()> body);

  /// Waits until the body has ended and returns its Status, or rethrows what it threw. May be
  /// called from several threads and more than once: every call reports the same outcome.
  Status join() const;
  /// Returns true once the body has ended (its outcome is then ready for `join`).
  bool finished() const;
  bool valid() const { return state_ != nullptr; }

 private:
  struct State;
  explicit OwnedThread(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace vexil
