/// OwnedThread: start, join and the capture of the body's outcome.
#include "vexil-utils/owned_thread.h"

#include <atomic>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "vexil-utils/sys.h"

namespace vexil {

struct OwnedThread::State {
  std::thread thread;
  std::once_flag joined;
  std::atomic<bool> done{false};
  // Written by the body before `done`, read by joiners after the thread was joined.
  std::optional<Status> status;
  std::exception_ptr exception;

  void join_once() {
    std::call_once(joined, [&] {
      if (thread.joinable()) thread.join();
    });
  }
};

OwnedThread& OwnedThread::operator=(OwnedThread&& o) noexcept {
  if (this != &o) {
    if (state_) state_->join_once();
    state_ = std::move(o.state_);
  }
  return *this;
}

OwnedThread::~OwnedThread() {
  if (state_) state_->join_once();
}

Result<OwnedThread> OwnedThread::start(std::move_only_function<Status()> body) {
  auto state = std::make_shared<State>();
  State* s = state.get();
  try {
    AsyncSignalsBlocked blocked;
    // The body holds only the raw state: the owner's handle keeps it alive until the join.
    s->thread = std::thread([s, body = std::move(body)]() mutable {
      try {
        s->status.emplace(body());
      } catch (...) {
        s->exception = std::current_exception();
      }
      body = nullptr;  // what the body captured is released on its own thread, before `done`
      s->done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    return EngineError::compute("failed to spawn thread");
  }
  return OwnedThread(std::move(state));
}

Status OwnedThread::join() const {
  state_->join_once();
  if (state_->exception) std::rethrow_exception(state_->exception);
  return *state_->status;
}

bool OwnedThread::finished() const { return state_->done.load(std::memory_order_acquire); }

}  // namespace vexil
