/// OnceCell: a value set at most once, readable from many threads, copyable.
#pragma once

#include <atomic>
#include <optional>
#include <utility>

namespace vexil::plan {

/// Holds no value until the first successful `set`; later sets keep the first value. Copies copy the
/// value when it is set.
template <class T>
class OnceCell {
 public:
  OnceCell() = default;
  OnceCell(const OnceCell& o) {
    if (const T* v = o.get()) ptr_.store(new T(*v), std::memory_order_release);
  }
  OnceCell& operator=(const OnceCell& o) {
    if (this != &o) {
      OnceCell tmp(o);
      swap(tmp);
    }
    return *this;
  }
  OnceCell(OnceCell&& o) noexcept : ptr_(o.ptr_.exchange(nullptr, std::memory_order_acq_rel)) {}
  OnceCell& operator=(OnceCell&& o) noexcept {
    if (this != &o) {
      OnceCell tmp(std::move(o));
      swap(tmp);
    }
    return *this;
  }
  ~OnceCell() { delete ptr_.load(std::memory_order_acquire); }

  /// Returns the value, or null when unset.
  const T* get() const { return ptr_.load(std::memory_order_acquire); }
  /// Sets the value when unset; returns the value held afterwards.
  const T& set(T value) const {
    T* fresh = new T(std::move(value));
    T* expected = nullptr;
    if (ptr_.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) return *fresh;
    delete fresh;
    return *expected;
  }
  /// Replaces whatever is held (exclusive access).
  void reset(std::optional<T> value = std::nullopt) {
    delete ptr_.exchange(value ? new T(std::move(*value)) : nullptr, std::memory_order_acq_rel);
  }

 private:
  void swap(OnceCell& o) noexcept {
    T* a = ptr_.load(std::memory_order_relaxed);
    ptr_.store(o.ptr_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    o.ptr_.store(a, std::memory_order_relaxed);
  }
  mutable std::atomic<T*> ptr_{nullptr};
};

}  // namespace vexil::plan
