/// OnceCell<T>: a copyable cell filled at most once, safely from many threads at the same time.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace vexil {

/// Holds nothing or one value. `get_or_init` fills it once: the first caller builds while concurrent callers
/// wait and then share the built value; a build that throws leaves the cell empty (the next caller retries).
/// Reads of a filled cell take no lock. Copying copies the value of a filled cell (an empty one stays empty).
/// `reset` and assignment need exclusive access to the cell, as any write to a value does.
template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  explicit OnceCell(T value) : value_(std::make_unique<T>(std::move(value))) {
    filled_.store(true, std::memory_order_relaxed);
  }
  OnceCell(const OnceCell& other) {
    if (const T* v = other.get()) {
      value_ = std::make_unique<T>(*v);
      filled_.store(true, std::memory_order_relaxed);
    }
  }
  OnceCell(OnceCell&& other) noexcept {
    if (other.is_filled()) {
      value_ = std::move(other.value_);
      filled_.store(true, std::memory_order_relaxed);
      other.filled_.store(false, std::memory_order_relaxed);
    }
  }
  OnceCell& operator=(const OnceCell& other) {
    if (this != &other) *this = OnceCell(other);
    return *this;
  }
  OnceCell& operator=(OnceCell&& other) noexcept {
    if (this != &other) {
      reset();
      if (other.is_filled()) {
        value_ = std::move(other.value_);
        filled_.store(true, std::memory_order_release);
        other.filled_.store(false, std::memory_order_relaxed);
      }
    }
    return *this;
  }

  /// Returns the value of a filled cell, or null.
  const T* get() const { return filled_.load(std::memory_order_acquire) ? value_.get() : nullptr; }
  bool is_filled() const { return filled_.load(std::memory_order_acquire); }

  /// Returns the value, building it with `init()` when the cell is empty.
  template <class F>
  const T& get_or_init(F&& init) const {
    if (filled_.load(std::memory_order_acquire)) [[likely]] return *value_;
    std::lock_guard lock(mu_);
    if (!filled_.load(std::memory_order_relaxed)) {
      value_ = std::make_unique<T>(std::forward<F>(init)());
      filled_.store(true, std::memory_order_release);
    }
    return *value_;
  }

  /// Fills an empty cell with `value`; a filled cell keeps its value. Needs exclusive access.
  void set(T value) {
    if (!is_filled()) {
      value_ = std::make_unique<T>(std::move(value));
      filled_.store(true, std::memory_order_release);
    }
  }

  /// Empties the cell (exclusive access only).
  void reset() noexcept {
    filled_.store(false, std::memory_order_relaxed);
    value_.reset();
  }

  /// Takes the value out, emptying the cell (exclusive access only).
  std::optional<T> take() {
    if (!is_filled()) return std::nullopt;
    std::optional<T> out(std::move(*value_));
    reset();
    return out;
  }

  /// Returns mutable access to the value of a filled cell, or null (exclusive access only).
  T* get_mut() { return filled_.load(std::memory_order_acquire) ? value_.get() : nullptr; }

 private:
  // The value lives on the heap so that moving a cell is a pointer move; it is filled once per cell.
  mutable std::mutex mu_;
  mutable std::atomic<bool> filled_{false};
  mutable std::unique_ptr<T> value_;
};

}  // namespace vexil
