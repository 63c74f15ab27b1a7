/// Reference-counted shared block behind every Buffer and Bitmap: owned vector, foreign owner, static or borrowed
/// memory.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/vec/vec.h"

namespace vexil::arrow {

class ArrowDataType;

/// How a storage's bytes are kept alive. Numbering is fixed.
enum class StorageKind : uint8_t { OwnedVector = 0, ForeignOwner = 1, Static = 2, Borrowed = 3 };

/// Counts the live storages over memory that one call lends out, so that the call can check, before it
/// returns, that nothing made from the memory outlives it. Thread-safe; never copied or moved.
class BorrowLedger {
 public:
  BorrowLedger() = default;
  BorrowLedger(const BorrowLedger&) = delete;
  BorrowLedger& operator=(const BorrowLedger&) = delete;

  /// Returns the number of storages over the lent memory that are still held.
  uint64_t live() const { return live_.load(std::memory_order_acquire); }

 private:
  friend class BufferStorage;
  mutable std::atomic<uint64_t> live_{0};
};

/// One static record per element type of owned vectors: how to free the block and what layout it holds.
struct VectorDescriptor {
  void (*release)(void* data, uint64_t capacity) noexcept;
  uint64_t element_size;
  uint64_t element_alignment;
};

/// Returns the descriptor of Vec<T> blocks (one per element type; equal layouts share their release routine).
template <class T>
const VectorDescriptor* vector_descriptor() {
  static constexpr VectorDescriptor kDescriptor{
      [](void* data, uint64_t capacity) noexcept {
        if (capacity != 0) vec_free(data);
      },
      sizeof(T), alignof(T)};
  return &kDescriptor;
}

/// Keeps an array imported through the C data interface alive: its record (whose deleter calls the producer's
/// release callback) and the type it was imported with. Released record first, type second.
struct ForeignArrayOwner {
  std::shared_ptr<void> array;
  std::shared_ptr<const ArrowDataType> dtype;
};

/// The shared header. Created with count 1 (static storages are never counted and never freed). The data pointer
/// and byte length never change, except that taking the vector back empties a sole holder's storage.
/// Thread-safe counting; the single-holder test is an acquire load, so a sole holder may write in place.
class BufferStorage {
 public:
  BufferStorage(const BufferStorage&) = delete;
  BufferStorage& operator=(const BufferStorage&) = delete;

  /// Wraps a vector's block without copying; count 1.
  template <class T>
  static BufferStorage* from_vec(Vec<T>&& v) {
    RawVec<T> raw = v.release();
    auto* s = new BufferStorage(StorageKind::OwnedVector, raw.data, raw.len * sizeof(T));
    s->capacity_ = raw.capacity;
    s->descriptor_ = vector_descriptor<T>();
    return s;
  }
  /// Wraps memory that lives until the process ends; the header is never freed.
  static BufferStorage* from_static(const void* data, uint64_t byte_len);
  /// Wraps the memory of an imported array; count 1.
  static BufferStorage* from_foreign(ForeignArrayOwner owner, const void* data, uint64_t byte_len);
  /// Wraps memory the caller owns and keeps alive and unchanged while the storage is held; count 1. Nothing is
  /// freed with the last holder. `ledger`, when given, counts the storage until its last holder drops it.
  static BufferStorage* from_borrowed(const void* data, uint64_t byte_len, const BorrowLedger* ledger);

  StorageKind kind() const { return kind_; }
  const uint8_t* data() const { return data_; }
  uint64_t byte_len() const { return byte_len_; }
  std::span<const uint8_t> bytes() const { return {data_, static_cast<size_t>(byte_len_)}; }
  /// Returns the vector descriptor of an owned-vector storage (null otherwise).
  const VectorDescriptor* descriptor() const { return descriptor_; }
  uint64_t vec_capacity() const { return capacity_; }

  /// Adds a holder (no-op on static storage).
  void retain() const {
    if (kind_ != StorageKind::Static) count_.fetch_add(1, std::memory_order_relaxed);
  }
  /// Drops a holder; the last one frees the backing and the header (no-op on static storage).
  void release() const {
    if (kind_ == StorageKind::Static) return;
    if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) free_shared_storage(const_cast<BufferStorage*>(this));
  }
  /// Returns true when the caller's holder is the only one of an owned vector. Static, foreign and borrowed
  /// memory is never exclusively held: an in-place write would reach memory this storage does not own.
  bool is_unique() const {
    return kind_ == StorageKind::OwnedVector && count_.load(std::memory_order_acquire) == 1;
  }
  /// Returns the current count (2 for static storage). For diagnostics and tests.
  uint64_t ref_count() const { return count_.load(std::memory_order_acquire); }
  /// Returns the bytes for writing; only sound while `is_unique()`.
  uint8_t* mutable_data() { return data_; }

 private:
  template <class T>
  friend std::optional<Vec<T>> storage_take_vec_raw(BufferStorage* s);
  friend void free_shared_storage(BufferStorage* s);

  BufferStorage(StorageKind kind, const void* data, uint64_t byte_len)
      : kind_(kind), data_(static_cast<uint8_t*>(const_cast<void*>(data))), byte_len_(byte_len) {}
  ~BufferStorage();
  void drop_backing() noexcept;

  StorageKind kind_;
  uint64_t capacity_ = 0;
  const VectorDescriptor* descriptor_ = nullptr;
  std::unique_ptr<ForeignArrayOwner> foreign_;
  const BorrowLedger* ledger_ = nullptr;
  mutable std::atomic<uint64_t> count_{1};
  uint8_t* data_;
  uint64_t byte_len_;
};

/// Releases the backing, then frees the header (called by the last holder).
void free_shared_storage(BufferStorage* s);

/// Intrusive owning handle of a BufferStorage: copying adds a holder, destruction drops one. May be null.
class StorageRef {
 public:
  StorageRef() = default;
  /// Adopts one count that the caller already owns (for example a storage just created with count 1).
  static StorageRef adopt(BufferStorage* s) {
    StorageRef r;
    r.ptr_ = s;
    return r;
  }
  StorageRef(const StorageRef& o) : ptr_(o.ptr_) {
    if (ptr_ != nullptr) ptr_->retain();
  }
  StorageRef(StorageRef&& o) noexcept : ptr_(std::exchange(o.ptr_, nullptr)) {}
  StorageRef& operator=(const StorageRef& o) {
    if (o.ptr_ != nullptr) o.ptr_->retain();
    reset();
    ptr_ = o.ptr_;
    return *this;
  }
  StorageRef& operator=(StorageRef&& o) noexcept {
    if (this != &o) {
      reset();
      ptr_ = std::exchange(o.ptr_, nullptr);
    }
    return *this;
  }
  ~StorageRef() { reset(); }

  void reset() {
    if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->release();
  }
  /// Gives up the count without releasing it.
  BufferStorage* leak() { return std::exchange(ptr_, nullptr); }
  BufferStorage* get() const { return ptr_; }
  BufferStorage* operator->() const { return ptr_; }
  BufferStorage& operator*() const { return *ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  friend bool operator==(const StorageRef& a, const StorageRef& b) { return a.ptr_ == b.ptr_; }

 private:
  BufferStorage* ptr_ = nullptr;
};

/// Wraps a vector's block in a new storage (count 1) without copying.
template <class T>
StorageRef storage_from_vec(Vec<T>&& v) {
  return StorageRef::adopt(BufferStorage::from_vec(std::move(v)));
}

/// Static storage over `byte_len` bytes that live until the process ends. Neither the bytes nor the header are
/// ever freed: call it once per process-lifetime block and keep the handle reachable.
StorageRef storage_from_static(const void* data, uint64_t byte_len);
/// Storage over the memory of an imported array (count 1).
StorageRef storage_from_foreign(ForeignArrayOwner owner, const void* data, uint64_t byte_len);
/// Non-owning storage over memory the caller keeps alive and unchanged while any holder lives (count 1); see
/// `BufferStorage::from_borrowed`.
StorageRef storage_from_borrowed(const void* data, uint64_t byte_len, const BorrowLedger* ledger = nullptr);

template <class T>
std::optional<Vec<T>> storage_take_vec_raw(BufferStorage* s) {
  const VectorDescriptor* d = s->descriptor_;
  if (s->kind_ != StorageKind::OwnedVector || d == nullptr || d->element_size != sizeof(T) ||
      d->element_alignment != alignof(T) || !s->is_unique()) {
    return std::nullopt;
  }
  RawVec<T> raw{reinterpret_cast<T*>(s->data_), static_cast<size_t>(s->byte_len_ / sizeof(T)),
                static_cast<size_t>(s->capacity_)};
  s->byte_len_ = 0;
  s->capacity_ = 0;
  s->kind_ = StorageKind::Static;
  // The emptied header is freed directly: no backing is left and nobody else holds it.
  free_shared_storage(s);
  return Vec<T>::adopt(raw);
}

/// Hands back the owned vector when `storage` is its sole holder and holds elements of T's size and alignment;
/// `storage` is then reset. Otherwise returns nothing and leaves `storage` unchanged (foreign and static storages
/// always fail).
template <class T>
std::optional<Vec<T>> storage_take_vec(StorageRef& storage) {
  if (!storage) return std::nullopt;
  auto v = storage_take_vec_raw<T>(storage.get());
  if (v) (void)storage.leak();
  return v;
}

/// Returns the whole contents as writable elements when the caller is the sole holder, else nothing.
template <class T>
std::optional<std::span<T>> storage_unique_slice(const StorageRef& storage) {
  if (!storage || !storage->is_unique()) return std::nullopt;
  return std::span<T>(reinterpret_cast<T*>(storage->mutable_data()),
                      static_cast<size_t>(storage->byte_len() / sizeof(T)));
}

/// Adds one holder (no-op for static storage).
inline void buffer_storage_retain(const BufferStorage* s) { s->retain(); }
/// Drops one holder, freeing the storage with the last one (no-op for static storage).
inline void buffer_storage_release(const BufferStorage* s) { s->release(); }

/// Size of the process-wide zero block, in bytes (1 MiB); all-unset Bitmaps of up to 8 × this many bits use it.
inline constexpr uint64_t kSharedZeroBytes = 0x100000;
/// Returns the process-wide static storage of 0x100000 zero bytes, built once on first use.
const StorageRef& shared_zero_bytes();

}  // namespace vexil::arrow
