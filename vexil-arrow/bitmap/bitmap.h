/// Bitmap: an immutable shared bit sequence over a BufferStorage, with a lazily cached unset-bit count.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "vexil-arrow/bitmap/chunks.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/buffer/storage.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Bits (offset + i) of the storage, least significant first; in a validity a set bit means valid. Copies share
/// the storage and carry the cached count. The cache is an atomic filled on demand, so a Bitmap may be read from
/// many threads at once; a Bitmap is changed in place (`slice`) only by its owner. An optional validity is a
/// `std::optional<Bitmap>`; a Bitmap itself always has storage (a moved-from Bitmap is only destructible).
class Bitmap {
 public:
  /// Marker of an unknown unset count.
  static constexpr int64_t kUnknown = -1;

  /// The empty Bitmap over a fresh empty owned storage (count 0 known).
  Bitmap();
  /// Views `length` bits from bit `offset` of `storage`; `unset_count` is the known count or kUnknown.
  /// The caller guarantees offset + length <= 8 × the storage's byte length.
  Bitmap(StorageRef storage, uint64_t offset, uint64_t length, int64_t unset_count)
      : storage_(std::move(storage)), offset_(offset), length_(length), unset_count_(unset_count) {}
  Bitmap(const Bitmap& o)
      : storage_(o.storage_), offset_(o.offset_), length_(o.length_),
        unset_count_(o.unset_count_.load(std::memory_order_relaxed)) {}
  Bitmap(Bitmap&& o) noexcept
      : storage_(std::move(o.storage_)), offset_(o.offset_), length_(o.length_),
        unset_count_(o.unset_count_.load(std::memory_order_relaxed)) {}
  Bitmap& operator=(const Bitmap& o) {
    storage_ = o.storage_;
    offset_ = o.offset_;
    length_ = o.length_;
    unset_count_.store(o.unset_count_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  Bitmap& operator=(Bitmap&& o) noexcept {
    storage_ = std::move(o.storage_);
    offset_ = o.offset_;
    length_ = o.length_;
    unset_count_.store(o.unset_count_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }

  uint64_t len() const { return length_; }
  bool empty() const { return length_ == 0; }
  /// Returns the bit offset into the storage (any value, also 8 or more).
  uint64_t offset() const { return offset_; }
  const StorageRef& storage() const { return storage_; }
  /// Returns all bytes of the storage (pair with `offset()` and `len()` for the bit-range utilities).
  BitBytes storage_bytes() const { return storage_->bytes(); }
  /// Returns the bytes that hold the bits: [offset / 8, offset / 8 + ceil((offset % 8 + len) / 8)).
  BitBytes bytes_window() const;

  /// Returns the number of unset bits, counting and caching it on first use.
  uint64_t unset_bits() const {
    int64_t c = unset_count_.load(std::memory_order_relaxed);
    if (c >= 0) return static_cast<uint64_t>(c);
    return count_and_cache();
  }
  uint64_t set_bits() const { return length_ - unset_bits(); }
  /// Returns the cached count: known (>= 0) or kUnknown.
  int64_t cached_unset_count() const { return unset_count_.load(std::memory_order_relaxed); }
  bool has_known_unset_count() const { return cached_unset_count() >= 0; }
  /// Overwrites the cache; `count` must be the true count or kUnknown.
  void set_cached_unset_count(int64_t count) const { unset_count_.store(count, std::memory_order_relaxed); }

  /// Returns bit `i`; panics "assertion failed: i < self.len()" when i >= len.
  bool get_bit(uint64_t i) const;
  bool get_bit_unchecked(uint64_t i) const {
    return vexil::arrow::get_bit_unchecked(storage_->data(), offset_ + i);
  }

  /// Narrows in place to [offset, offset + length); panics "assertion failed: offset + length <= self.length".
  void slice(uint64_t offset, uint64_t length);
  /// Narrows in place without a bounds test, keeping, adjusting or forgetting the cached count.
  void slice_no_check(uint64_t offset, uint64_t length);
  /// Returns a narrowed copy (same checks as `slice`).
  Bitmap sliced(uint64_t offset, uint64_t length) const&;
  Bitmap sliced(uint64_t offset, uint64_t length) &&;
  Bitmap sliced_no_check(uint64_t offset, uint64_t length) const;

  /// Returns an iterator over the bits.
  BitValueIter iter() const { return BitValueIter(storage_bytes(), offset_, length_); }
  /// Returns the 64-bit word reader over the bits.
  BitChunks chunks() const { return BitChunks(storage_bytes(), offset_, length_); }
  /// Returns the 32-bit window view over the bits (offset below 8).
  BitmaskView view() const;

  /// Returns true when this Bitmap is the sole holder of an owned storage.
  bool is_unique() const { return storage_->kind() == StorageKind::OwnedVector && storage_->is_unique(); }

  /// Gives up the storage reference (the Bitmap is left without storage, only destructible).
  StorageRef release_storage() && { return std::move(storage_); }

  /// Returns "Bitmap { len: n, offset: o, bytes: [..] }" for diagnostics.
  std::string debug() const;

 private:
  uint64_t count_and_cache() const;

  StorageRef storage_;
  uint64_t offset_ = 0;
  uint64_t length_ = 0;
  mutable std::atomic<int64_t> unset_count_{0};
};

/// Takes the bytes over as a Bitmap of `length` bits at offset 0 (count unknown, 0 when empty). Fails with
/// InvalidOperation "The offset + length of the bitmap ({}) must be `<=` to the number of bytes times 8 ({})".
Result<Bitmap> bitmap_from_bytes(Vec<uint8_t>&& bytes, uint64_t length);
/// As `bitmap_from_bytes` for callers whose lengths always fit; a failure is a broken invariant (panic).
Bitmap bitmap_from_bytes_unchecked(Vec<uint8_t>&& bytes, uint64_t length);
/// Returns an all-unset Bitmap (count known); up to 8,388,608 bits it shares the process-wide zero block.
Bitmap bitmap_new_zeroed(uint64_t length);
/// The all-unset validity of all-null arrays (same as `bitmap_new_zeroed`).
inline Bitmap bitmap_all_unset(uint64_t length) { return bitmap_new_zeroed(length); }
/// Returns an all-set Bitmap (count left unknown; 0 for length 0).
Bitmap bitmap_new_all_set(uint64_t length);
/// Returns a new empty Bitmap (fresh empty owned storage, count 0).
Bitmap bitmap_new_empty();
/// Returns a Bitmap of `end` bits: [0, start) unset, [start, end) set.
Bitmap bitmap_from_range(uint64_t start, uint64_t end);

/// Returns the number of unset bits (cached).
inline uint64_t bitmap_unset_bits(const Bitmap& b) { return b.unset_bits(); }
inline uint64_t bitmap_count_unset(const Bitmap& b) { return b.unset_bits(); }
inline bool bitmap_get_bit(const Bitmap& b, uint64_t i) { return b.get_bit(i); }
inline void bitmap_slice(Bitmap& b, uint64_t offset, uint64_t length) { b.slice(offset, length); }
inline void bitmap_slice_no_check(Bitmap& b, uint64_t offset, uint64_t length) { b.slice_no_check(offset, length); }
/// Takes the Bitmap and returns it narrowed (checked).
inline Bitmap bitmap_sliced(Bitmap b, uint64_t offset, uint64_t length) {
  b.slice(offset, length);
  return b;
}
/// Returns a Bitmap with the same bits whose first bit lies at bit `new_offset` of a fresh storage.
Bitmap bitmap_realigned_slice(const Bitmap& b, uint64_t new_offset);
/// Returns the index of the first set (unset) bit, or the length when there is none.
uint64_t bitmap_first_set_index(const Bitmap& b);
uint64_t bitmap_first_unset_index(const Bitmap& b);

/// Splits into [0, offset) and [offset, len) sharing the storage; the source's cache is only read. The caller
/// guarantees offset <= len.
std::pair<Bitmap, Bitmap> bitmap_split_in_two(const Bitmap& b, uint64_t offset);
/// Splits an optional validity; each part is kept only when it has an unset bit (its count is then known).
std::pair<std::optional<Bitmap>, std::optional<Bitmap>> optional_bitmap_split_in_two(
    const std::optional<Bitmap>& b, uint64_t offset);

/// Returns `b` when it has an unset bit, else nothing (the validity-dropping rule).
inline std::optional<Bitmap> validity_if_has_nulls(Bitmap b) {
  if (b.unset_bits() == 0) return std::nullopt;
  return b;
}

}  // namespace vexil::arrow
