/// UnitVec<T>: a small vector of 4- or 8-byte elements that holds one element inline, without a heap block.
#pragma once

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "vexil-error/panic.h"

namespace vexil {

/// A vector whose single element lives in the data word while the capacity is 1 (a group of one row needs no
/// heap block). Lengths and capacities are 32-bit; growing past 2^32 - 1 elements is a panic. Growth from the
/// inline slot goes to 8 slots, then doubles. Owns its block; copies get a block of exactly `len` slots (or
/// go inline for 0 or 1 element). Not thread-safe.
template <class T>
  requires(std::is_trivially_copyable_v<T> && (sizeof(T) == 4 || sizeof(T) == 8))
class UnitVec {
 public:
  using value_type = T;

  UnitVec() noexcept = default;
  /// Builds a one-element vector, held inline.
  static UnitVec from_one(T v) noexcept {
    UnitVec u;
    u.write_inline(v);
    u.len_ = 1;
    return u;
  }
  /// Builds from the elements of `values` (inline for 0 or 1 element).
  static UnitVec from_vec(const std::vector<T>& values) { return from_span(values); }
  static UnitVec from_span(std::span<const T> values) {
    UnitVec u;
    u.extend(values);
    return u;
  }

  UnitVec(const UnitVec& o) {
    if (o.len_ <= 1) {
      if (o.len_ == 1) write_inline(o[0]);
      len_ = o.len_;
      return;
    }
    T* block = allocate(o.len_);
    std::memcpy(block, o.data(), sizeof(T) * o.len_);
    set_block(block);
    len_ = cap_ = o.len_;
  }
  UnitVec& operator=(const UnitVec& o) {
    if (this != &o) {
      UnitVec copy(o);
      swap(copy);
    }
    return *this;
  }
  UnitVec(UnitVec&& o) noexcept : u_(o.u_), len_(o.len_), cap_(o.cap_) {
    o.len_ = 0;
    o.cap_ = 1;
  }
  UnitVec& operator=(UnitVec&& o) noexcept {
    if (this != &o) {
      release();
      u_ = o.u_;
      len_ = o.len_;
      cap_ = o.cap_;
      o.len_ = 0;
      o.cap_ = 1;
    }
    return *this;
  }
  ~UnitVec() { release(); }

  size_t size() const { return len_; }
  size_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  size_t capacity() const { return cap_; }
  bool is_inline() const { return cap_ == 1; }

  const T* data() const { return cap_ == 1 ? &u_.one : block(); }
  T* data() { return cap_ == 1 ? &u_.one : block(); }
  std::span<const T> span() const { return {data(), len_}; }
  const T* begin() const { return data(); }
  const T* end() const { return data() + len_; }
  /// Returns element `i`; the caller guarantees i < len.
  const T& operator[](size_t i) const { return data()[i]; }
  T& operator[](size_t i) { return data()[i]; }
  /// Returns the first element; the caller guarantees the vector is not empty.
  const T& front() const { return data()[0]; }

  /// Appends one element, growing first when full.
  void push(T v) {
    if (len_ == cap_) reserve(1);
    data()[len_++] = v;
  }
  void push_back(T v) { push(v); }
  void extend(std::span<const T> values) {
    if (values.empty()) return;
    reserve(values.size());
    std::memcpy(data() + len_, values.data(), sizeof(T) * values.size());
    len_ += static_cast<uint32_t>(values.size());
  }
  /// Makes room for len + `additional` elements (twice the capacity or what is needed, at least 8).
  void reserve(size_t additional) {
    if (additional > UINT32_MAX || additional > uint64_t{UINT32_MAX} - len_) [[unlikely]] {
      panic("capacity overflow");
    }
    const uint64_t needed = uint64_t{len_} + additional;
    if (cap_ >= needed) return;
    uint64_t cap = std::max<uint64_t>(uint64_t{cap_} * 2, needed);
    cap = std::min<uint64_t>(std::max<uint64_t>(cap, 8), UINT32_MAX);
    T* fresh = allocate(static_cast<uint32_t>(cap));
    if (len_ != 0) std::memcpy(fresh, data(), sizeof(T) * len_);
    release_block();
    set_block(fresh);
    cap_ = static_cast<uint32_t>(cap);
  }
  /// Removes every element, keeping the block.
  void clear() { len_ = 0; }
  /// Frees the block and goes back to the empty inline form.
  void free_block() {
    release();
    len_ = 0;
  }

  void swap(UnitVec& o) noexcept {
    std::swap(u_, o.u_);
    std::swap(len_, o.len_);
    std::swap(cap_, o.cap_);
  }
  bool operator==(const UnitVec& o) const { return std::equal(begin(), end(), o.begin(), o.end()); }

  /// Returns "UnitVec: [3, 7, 9]".
  std::string debug() const { return fmt::format("UnitVec: [{}]", fmt::join(span(), ", ")); }

 private:
  static T* allocate(uint32_t n) {
    void* p = std::malloc(sizeof(T) * n);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  T* block() const { return u_.block; }
  void set_block(T* p) { u_.block = p; }
  void write_inline(T v) {
    u_.raw = 0;
    u_.one = v;
  }
  void release_block() {
    if (cap_ > 1) std::free(block());
  }
  void release() {
    release_block();
    cap_ = 1;
  }

  // The data word: the inline element while the capacity is 1, else the heap block.
  union Word {
    uint64_t raw;
    T one;
    T* block;
  } u_{0};
  uint32_t len_ = 0;
  uint32_t cap_ = 1;
};

/// The row list of one group.
using IdxUnitVec = UnitVec<uint32_t>;

}  // namespace vexil
