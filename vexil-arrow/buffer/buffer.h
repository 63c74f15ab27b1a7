/// Buffer<T>: an immutable shared slice of fixed-width values over a BufferStorage.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/buffer/storage.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

/// A cheap handle (storage, pointer, length) over values of T. Copies and slices share the storage; contents
/// never change while shared. In-place access (`get_mut`, `make_mut`) is granted only to the sole holder of an
/// owned-vector storage. A default Buffer is empty and has no storage. Safe to read from many threads.
template <class T>
class Buffer {
 public:
  using value_type = T;

  Buffer() = default;
  /// Takes over a vector without copying.
  Buffer(Vec<T>&& v) {  // NOLINT(google-explicit-constructor): a Vec freezes into a Buffer implicitly
    const size_t n = v.size();
    storage_ = storage_from_vec(std::move(v));
    ptr_ = reinterpret_cast<const T*>(storage_->data());
    len_ = n;
  }
  /// Views `len` values at `ptr` inside `storage`, sharing it.
  Buffer(StorageRef storage, const T* ptr, size_t len) : storage_(std::move(storage)), ptr_(ptr), len_(len) {}

  /// Takes over a vector without copying.
  static Buffer from_vec(Vec<T>&& v) { return Buffer(std::move(v)); }
  /// Copies `values` into a new buffer.
  static Buffer from_slice(std::span<const T> values) { return Buffer(Vec<T>::from_span(values)); }
  /// Views all bytes of `storage` as values of T (the length rounds down).
  static Buffer from_storage(StorageRef storage) {
    const T* p = reinterpret_cast<const T*>(storage->data());
    size_t n = static_cast<size_t>(storage->byte_len() / sizeof(T));
    return Buffer(std::move(storage), p, n);
  }
  /// Returns `n` values whose bits are all zero.
  static Buffer zeroed(size_t n) { return Buffer(Vec<T>(n)); }

  size_t size() const { return len_; }
  size_t len() const { return len_; }
  bool empty() const { return len_ == 0; }
  const T* data() const { return ptr_; }
  const T* begin() const { return ptr_; }
  const T* end() const { return ptr_ + len_; }
  const T& operator[](size_t i) const { return ptr_[i]; }
  std::span<const T> span() const { return {ptr_, len_}; }
  operator std::span<const T>() const { return span(); }  // NOLINT(google-explicit-constructor)
  const StorageRef& storage() const { return storage_; }
  /// Returns the first element's offset in the storage, in elements.
  size_t storage_offset() const {
    return storage_ ? static_cast<size_t>(reinterpret_cast<const uint8_t*>(ptr_) - storage_->data()) / sizeof(T)
                    : 0;
  }

  /// Narrows in place to [offset, offset + length); panics when the range passes the end.
  void slice(size_t offset, size_t length) {
    VEXIL_ASSERT(offset + length <= len_, "offset + length may not exceed length of array");
    slice_no_check(offset, length);
  }
  /// Narrows in place without a bounds test.
  void slice_no_check(size_t offset, size_t length) {
    ptr_ += offset;
    len_ = length;
  }
  /// Returns a narrowed copy (shares the storage).
  Buffer sliced(size_t offset, size_t length) const {
    Buffer b = *this;
    b.slice(offset, length);
    return b;
  }
  Buffer sliced_no_check(size_t offset, size_t length) const {
    Buffer b = *this;
    b.slice_no_check(offset, length);
    return b;
  }

  /// Returns true when this handle is the sole holder of an owned-vector storage.
  bool is_unique() const { return storage_ && storage_->kind() == StorageKind::OwnedVector && storage_->is_unique(); }
  /// Returns this buffer's values for writing when it is the sole holder, else nothing.
  std::optional<std::span<T>> get_mut() {
    if (!is_unique()) return std::nullopt;
    return std::span<T>(const_cast<T*>(ptr_), len_);
  }
  /// Returns this buffer's values for writing, first copying them into a new storage unless it is the sole holder.
  std::span<T> make_mut() {
    if (auto s = get_mut()) return *s;
    *this = from_slice(span());
    return {const_cast<T*>(ptr_), len_};
  }
  /// Hands back the vector without copying when this is the sole holder and covers the whole storage;
  /// otherwise returns nothing and leaves the buffer unchanged.
  std::optional<Vec<T>> into_vec() {
    if (!is_unique() || storage_offset() != 0 || len_ * sizeof(T) != storage_->byte_len()) return std::nullopt;
    auto v = storage_take_vec<T>(storage_);
    if (v) {
      ptr_ = nullptr;
      len_ = 0;
    }
    return v;
  }
  /// Copies the values into a new vector (never fails).
  Vec<T> to_vec() const { return Vec<T>::from_span(span()); }

 private:
  StorageRef storage_;
  const T* ptr_ = nullptr;
  size_t len_ = 0;
};

/// Takes a vector over as a Buffer without copying.
template <class T>
Buffer<T> buffer_from_vec(Vec<T>&& v) {
  return Buffer<T>(std::move(v));
}
/// Views all bytes of `storage` as values of T (length rounds down); the storage reference is handed over.
template <class T>
Buffer<T> buffer_from_storage(StorageRef storage) {
  return Buffer<T>::from_storage(std::move(storage));
}

/// A 16-byte value with no interpretation (zeroed 16-byte buffers for all-null wide columns).
struct alignas(16) Bytes16 {
  uint8_t bytes[16];
};
/// Returns `n` zeroed 16-byte values.
inline Buffer<Bytes16> zeroed_buffer16(size_t n) { return Buffer<Bytes16>::zeroed(n); }

}  // namespace vexil::arrow
