/// BitmapBuilder: the append-only bit writer that freezes into a Bitmap with an exact unset count.
#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::arrow {

/// Gathers bits in a 64-bit staging word and writes whole little-endian words, counting set bits as it goes, so
/// the frozen Bitmap never needs counting. Not thread-safe; callers that may not need a validity keep an
/// optional builder and create it on the first null.
class BitmapBuilder {
 public:
  BitmapBuilder() = default;
  /// Reserves ceil(bits / 64) × 8 bytes (nothing for 0 bits).
  static BitmapBuilder with_capacity(uint64_t bits);

  uint64_t len() const { return bit_len_; }
  bool empty() const { return bit_len_ == 0; }
  uint64_t capacity() const { return bit_cap_; }
  /// Returns the number of set bits appended so far (staging word included).
  uint64_t set_bits() const { return set_bits_ + popcount64(staging_); }
  uint64_t unset_bits() const { return bit_len_ - set_bits(); }

  /// Makes room for `n` more bits.
  void reserve(uint64_t n) {
    if (bit_len_ + n > bit_cap_) reserve_slow(n);
  }
  /// Appends one bit.
  void push(bool bit) {
    if (bit_len_ + 1 > bit_cap_) [[unlikely]] reserve_slow(1);
    push_unchecked(bit);
  }
  /// Appends one bit without a capacity check; the caller reserved room.
  void push_unchecked(bool bit) {
    staging_ |= uint64_t{bit} << (bit_len_ & 63);
    ++bit_len_;
    if ((bit_len_ & 63) == 0) {
      flush(staging_);
      staging_ = 0;
    }
  }
  /// Appends `n` copies of `value`.
  void extend_constant(uint64_t n, bool value);
  /// Appends the bit range (bytes, offset, length). Panics "assertion failed: 8 * slice.len() >= offset + length".
  void extend_from_slice(BitBytes bytes, uint64_t offset, uint64_t length);
  /// Appends all bits of a Bitmap.
  void extend_from_bitmap(const Bitmap& b);
  /// Appends the low `n` (0..64) bits of `word`.
  void extend_from_word(uint64_t word, uint32_t n);

  /// Freezes into a Bitmap at offset 0 with a known unset count; the bytes are not copied.
  Bitmap freeze() &&;
  /// As `freeze`, but returns nothing when every bit is set (also for an empty builder).
  std::optional<Bitmap> into_validity() &&;

 private:
  void reserve_slow(uint64_t n);
  void flush(uint64_t word) {
    store_u64_le(bytes_.spare(), word);
    bytes_.set_len(bytes_.size() + 8);
    set_bits_ += popcount64(word);
  }
  void flush_staging_for_freeze();

  Vec<uint8_t> bytes_;
  uint64_t staging_ = 0;
  uint64_t bit_len_ = 0;
  uint64_t bit_cap_ = 0;
  uint64_t set_bits_ = 0;
};

inline BitmapBuilder bitmap_builder_with_capacity(uint64_t bits) { return BitmapBuilder::with_capacity(bits); }
inline void bitmap_builder_reserve(BitmapBuilder& b, uint64_t n) { b.reserve(n); }
inline void bitmap_builder_push(BitmapBuilder& b, bool bit) { b.push(bit); }
inline void bitmap_builder_extend_constant(BitmapBuilder& b, uint64_t n, bool value) { b.extend_constant(n, value); }
inline void bitmap_builder_extend_from_slice(BitmapBuilder& b, BitBytes bytes, uint64_t offset, uint64_t length) {
  b.extend_from_slice(bytes, offset, length);
}
inline void bitmap_builder_extend_from_bitmap(BitmapBuilder& b, const Bitmap& bm) { b.extend_from_bitmap(bm); }
inline Bitmap bitmap_builder_freeze(BitmapBuilder&& b) { return std::move(b).freeze(); }
inline std::optional<Bitmap> bitmap_builder_into_validity(BitmapBuilder&& b) { return std::move(b).into_validity(); }

}  // namespace vexil::arrow
