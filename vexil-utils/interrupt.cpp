/// The stop flag of the running call, the installed host check and the thread allowed to ask it.
#include "vexil-utils/interrupt.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace vexil {

namespace {

std::atomic<InterruptCheck> g_check{nullptr};
std::atomic<std::thread::id> g_host_thread{};
std::atomic<bool> g_stop{false};
// The host thread's last question to the host; only that thread reads or writes it.
std::chrono::steady_clock::time_point g_last_asked{};
constexpr const char* kInterruptedText = "interrupted by the user";
// Short enough that a stop is seen well inside a second, long enough that asking the host costs
// nothing next to the work between two questions.
constexpr std::chrono::milliseconds kAskSlice{10};

}  // namespace

void set_interrupt_check(InterruptCheck check) {
  g_host_thread.store(std::this_thread::get_id());
  g_last_asked = {};
  g_check.store(check);
}

bool interrupt_requested() {
  if (g_stop.load(std::memory_order_relaxed)) return true;
  const InterruptCheck check = g_check.load(std::memory_order_relaxed);
  if (check == nullptr || std::this_thread::get_id() != g_host_thread.load()) return false;
  const auto now = std::chrono::steady_clock::now();
  if (now - g_last_asked < kAskSlice) return false;
  g_last_asked = now;
  if (!check()) return false;
  g_stop.store(true, std::memory_order_relaxed);
  return true;
}

Status check_interrupt() {
  if (interrupt_requested()) return std::unexpected(interrupted_error());
  return {};
}

void request_interrupt() { g_stop.store(true, std::memory_order_relaxed); }

EngineError interrupted_error() { return EngineError::io(IoError{EINTR, kInterruptedText}); }

bool is_interrupted_error(const EngineError& error) {
  const IoError* io = error.io_error();
  return io != nullptr && io->code == EINTR && io->text == kInterruptedText;
}

InterruptScope::InterruptScope() {
  g_stop.store(false, std::memory_order_relaxed);
  g_last_asked = {};
}

InterruptScope::~InterruptScope() { g_stop.store(false, std::memory_order_relaxed); }

}  // namespace vexil
