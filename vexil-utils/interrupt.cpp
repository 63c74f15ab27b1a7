/// The installed interrupt check and the thread allowed to ask it.
#include "vexil-utils/interrupt.h"

#include <atomic>
#include <cerrno>
#include <thread>

namespace vexil {

namespace {

std::atomic<InterruptCheck> g_check{nullptr};
std::atomic<std::thread::id> g_host_thread{};
constexpr const char* kInterruptedText = "interrupted by the user";

}  // namespace

void set_interrupt_check(InterruptCheck check) {
  g_host_thread.store(std::this_thread::get_id());
  g_check.store(check);
}

bool interrupt_requested() {
  const InterruptCheck check = g_check.load();
  if (check == nullptr || std::this_thread::get_id() != g_host_thread.load()) return false;
  return check();
}

EngineError interrupted_error() { return EngineError::io(IoError{EINTR, kInterruptedText}); }

bool is_interrupted_error(const EngineError& error) {
  const IoError* io = error.io_error();
  return io != nullptr && io->code == EINTR && io->text == kInterruptedText;
}

}  // namespace vexil
