/// Growable vector of trivially copyable elements whose heap block can be released and adopted without copying.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "vexil-arrow/vec/vec_alloc.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

/// The parts of a released Vec block: the caller owns `data` and frees it with `vec_free`.
template <class T>
struct RawVec {
  T* data = nullptr;
  size_t len = 0;
  size_t capacity = 0;
};

/// A growable array of trivially copyable T. Unlike std::vector it can hand its block out (`release`) and take one
/// back (`adopt`), so builders freeze into shared buffers and sole holders thaw buffers without copying.
/// Growth doubles the capacity (at least 8 bytes' worth, at least 4 elements). Not thread-safe.
template <class T>
class Vec {
  static_assert(std::is_trivially_copyable_v<T>, "Vec holds trivially copyable elements only");
  static_assert(alignof(T) <= kVecAlignment);

 public:
  using value_type = T;

  Vec() = default;
  /// Makes a vector of `n` value-initialised (zero) elements.
  explicit Vec(size_t n) { resize(n); }
  Vec(size_t n, const T& value) { resize(n, value); }
  Vec(std::initializer_list<T> init) { extend(std::span<const T>(init.begin(), init.size())); }
  Vec(const Vec& other) { extend(other.span()); }
  Vec(Vec&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        len_(std::exchange(other.len_, 0)),
        cap_(std::exchange(other.cap_, 0)) {}
  Vec& operator=(const Vec& other) {
    if (this != &other) {
      clear();
      extend(other.span());
    }
    return *this;
  }
  Vec& operator=(Vec&& other) noexcept {
    if (this != &other) {
      vec_free(data_);
      data_ = std::exchange(other.data_, nullptr);
      len_ = std::exchange(other.len_, 0);
      cap_ = std::exchange(other.cap_, 0);
    }
    return *this;
  }
  ~Vec() { vec_free(data_); }

  /// Makes a vector with room for `capacity` elements and length 0.
  static Vec with_capacity(size_t capacity) {
    Vec v;
    v.reserve_exact(capacity);
    return v;
  }
  /// Copies `values` into a new vector.
  static Vec from_span(std::span<const T> values) {
    Vec v = with_capacity(values.size());
    v.extend(values);
    return v;
  }
  /// Takes over a block allocated by a Vec of any element type (the block records its own allocator and size).
  static Vec adopt(RawVec<T> raw) {
    Vec v;
    v.data_ = raw.data;
    v.len_ = raw.len;
    v.cap_ = raw.capacity;
    return v;
  }
  /// Gives up the block; the caller owns it (free with `vec_free`). The vector is left empty.
  RawVec<T> release() noexcept {
    RawVec<T> raw{data_, len_, cap_};
    data_ = nullptr;
    len_ = cap_ = 0;
    return raw;
  }

  size_t size() const { return len_; }
  size_t capacity() const { return cap_; }
  bool empty() const { return len_ == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + len_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + len_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T& back() { return data_[len_ - 1]; }
  const T& back() const { return data_[len_ - 1]; }
  std::span<T> span() { return {data_, len_}; }
  std::span<const T> span() const { return {data_, len_}; }

  /// Makes room for at least `additional` more elements, growing geometrically.
  void reserve(size_t additional) {
    if (cap_ - len_ >= additional) return;
    grow_for(additional);
  }
  /// Makes room for exactly `additional` more elements when short.
  void reserve_exact(size_t additional) {
    if (cap_ - len_ >= additional) return;
    if (additional > max_elements() - len_) panic("capacity overflow");
    reallocate(len_ + additional);
  }
  // By value: the argument may alias an element that growing frees.
  void push_back(T value) {
    if (len_ == cap_) [[unlikely]] grow_for(1);
    data_[len_++] = value;
  }
  /// Appends without a capacity check; the caller reserved room.
  void push_back_unchecked(const T& value) { data_[len_++] = value; }
  void pop_back() { --len_; }
  void extend(std::span<const T> values) {
    if (values.empty()) return;
    reserve(values.size());
    std::memcpy(static_cast<void*>(data_ + len_), values.data(), values.size() * sizeof(T));
    len_ += values.size();
  }
  /// Appends `n` copies of `value`.
  void extend_constant(size_t n, T value) {
    reserve(n);
    std::fill_n(data_ + len_, n, value);
    len_ += n;
  }
  /// Changes the length; new elements are zero (value-initialised).
  void resize(size_t n) { resize(n, T{}); }
  void resize(size_t n, const T& value) {
    if (n > len_) {
      extend_constant(n - len_, value);
    } else {
      len_ = n;
    }
  }
  /// Sets the length without initialising new elements; `n` must not exceed the capacity.
  void set_len(size_t n) {
    VEXIL_DEBUG_ASSERT(n <= cap_);
    len_ = n;
  }
  /// Returns the uninitialised room after the elements.
  T* spare() { return data_ + len_; }
  void clear() { len_ = 0; }
  void truncate(size_t n) {
    if (n < len_) len_ = n;
  }
  /// Frees the spare capacity.
  void shrink_to_fit() {
    if (cap_ > len_) reallocate(len_);
  }

 private:
  static constexpr size_t max_elements() { return (SIZE_MAX / 2) / sizeof(T); }
  static constexpr size_t min_non_zero_cap() { return sizeof(T) == 1 ? 8 : sizeof(T) <= 1024 ? 4 : 1; }

  void grow_for(size_t additional) {
    if (additional > max_elements() - len_) panic("capacity overflow");
    size_t need = len_ + additional;
    size_t cap = std::max({need, cap_ * 2, min_non_zero_cap()});
    if (cap > max_elements()) cap = need;
    reallocate(cap);
  }
  // Callers keep new_cap >= len_. Large blocks grow by remapping, so growth copies at most the small ones.
  void reallocate(size_t new_cap) {
    if (new_cap == 0) {
      vec_free(std::exchange(data_, nullptr));
    } else if (data_ == nullptr) {
      data_ = static_cast<T*>(vec_block_allocate(new_cap * sizeof(T)));
    } else {
      data_ = static_cast<T*>(vec_block_reallocate(data_, len_ * sizeof(T), new_cap * sizeof(T)));
    }
    cap_ = new_cap;
  }

  T* data_ = nullptr;
  size_t len_ = 0;
  size_t cap_ = 0;
};

}  // namespace vexil::arrow
