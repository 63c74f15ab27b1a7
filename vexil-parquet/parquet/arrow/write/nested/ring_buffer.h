/// A first-in, first-out queue of fixed capacity: the buffer of level pairs of the writer's
/// level iterator. It never reallocates after creation.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "vexil-error/panic.h"

namespace vexil::parquet {

template <class T>
class FixedRingBuffer {
 public:
  explicit FixedRingBuffer(uint64_t capacity)
      : storage_(capacity == 0 ? nullptr : std::make_unique<T[]>(capacity)), capacity_(capacity) {}

  uint64_t len() const { return length_; }
  uint64_t capacity() const { return capacity_; }
  uint64_t free_room() const { return capacity_ - length_; }
  bool full() const { return length_ == capacity_; }
  uint64_t start() const { return start_; }

  /// Appends `value`; false (nothing changed) when the queue is full.
  bool push_back(T value) {
    if (full()) return false;
    storage_[wrapping_add(start_, length_)] = value;
    ++length_;
    return true;
  }

  /// Appends as many copies of `value` as fit, at most `n`, in at most two block fills; returns
  /// how many were appended.
  uint64_t fill_repeat(T value, uint64_t n) {
    if (n == 0 || full()) return 0;
    const uint64_t k = std::min(n, free_room());
    const uint64_t first = wrapping_add(start_, length_);
    const uint64_t head = std::min(k, capacity_ - first);
    std::fill_n(storage_.get() + first, head, value);
    std::fill_n(storage_.get(), k - head, value);
    length_ += k;
    return k;
  }

  std::optional<T> pop_front() {
    if (length_ == 0) return std::nullopt;
    T v = storage_[start_];
    start_ = wrapping_add(start_, 1);
    --length_;
    return v;
  }

 private:
  uint64_t wrapping_add(uint64_t x, uint64_t n) const {
    VEXIL_ASSERT(n <= capacity_, "assertion failed: n <= capacity");
    return capacity_ - n <= x ? x + n - capacity_ : x + n;
  }

  std::unique_ptr<T[]> storage_;
  uint64_t start_ = 0;
  uint64_t length_ = 0;
  uint64_t capacity_;
};

}  // namespace vexil::parquet
