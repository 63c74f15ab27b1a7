/// A once-built process-wide value whose failed build poisons it for the rest of the process.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

#include "vexil-error/panic.h"

namespace vexil {

/// Builds its value on first `get()` while other first callers wait; later reads take no lock. When the
/// build throws, the exception reaches the building caller and every later `get()` (also of the waiters)
/// panics with "Lazy instance has previously been poisoned", except for a TransientPanic, after which
/// the cell is empty again and the next `get()` builds anew. Never torn down before process exit.
template <class T, class Init>
class LazyCell {
 public:
  explicit constexpr LazyCell(Init init) : init_(std::move(init)) {}
  LazyCell(const LazyCell&) = delete;
  LazyCell& operator=(const LazyCell&) = delete;

  /// Returns the value, building it on first use.
  T& get() {
    if (state_.load(std::memory_order_acquire) == kBuilt) [[likely]] return *value_;
    return slow_get();
  }

  /// Returns true once the value exists.
  bool is_built() const { return state_.load(std::memory_order_acquire) == kBuilt; }

 private:
  enum : int { kEmpty, kBuilding, kBuilt, kPoisoned };

  T& slow_get() {
    std::unique_lock lock(mu_);
    for (;;) {
      int s = state_.load(std::memory_order_acquire);
      if (s == kBuilt) return *value_;
      if (s == kPoisoned) panic("Lazy instance has previously been poisoned");
      if (s == kEmpty) break;
      cv_.wait(lock);
    }
    state_.store(kBuilding, std::memory_order_release);
    lock.unlock();
    try {
      value_.emplace(init_());
    } catch (const TransientPanic&) {
      lock.lock();
      state_.store(kEmpty, std::memory_order_release);
      cv_.notify_all();
      throw;
    } catch (...) {
      lock.lock();
      state_.store(kPoisoned, std::memory_order_release);
      cv_.notify_all();
      throw;
    }
    lock.lock();
    state_.store(kBuilt, std::memory_order_release);
    cv_.notify_all();
    return *value_;
  }

  Init init_;
  std::atomic<int> state_{kEmpty};
  std::mutex mu_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

}  // namespace vexil
