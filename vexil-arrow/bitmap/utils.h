/// Allocation-free bit-range utilities: counting, run lengths, bit iteration, 32-bit windows and n-th set bit.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

namespace vexil::arrow {

/// A bit range borrows `bytes`; bit i is bit (offset + i) % 8 of byte (offset + i) / 8 (least significant first).
using BitBytes = std::span<const uint8_t>;

/// Loads 8 bytes little-endian from an unaligned address.
inline uint64_t load_u64_le(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}
/// Stores `w` as 8 little-endian bytes at an unaligned address.
inline void store_u64_le(uint8_t* p, uint64_t w) {
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  std::memcpy(p, &w, 8);
}
inline uint32_t load_u32_le(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
  return w;
}

/// Returns the first min(k, 8) bytes at `p` as a little-endian word, missing high bytes zero; never reads past
/// the k bytes that remain.
inline uint64_t load_padded_le(const uint8_t* p, size_t k) {
  if (k >= 8) return load_u64_le(p);
  if (k >= 4) {
    uint64_t lo = load_u32_le(p);
    uint64_t hi = load_u32_le(p + k - 4);
    return lo | (hi << (8 * (k - 4)));
  }
  if (k == 0) return 0;
  uint64_t w = p[0];
  w |= uint64_t{p[k / 2]} << (8 * (k / 2));
  w |= uint64_t{p[k - 1]} << (8 * (k - 1));
  return w;
}

/// Returns the number of set bits of `w` (inline bit arithmetic unless the build enables the instruction).
inline uint32_t popcount64(uint64_t w) {
#ifdef __POPCNT__
  return static_cast<uint32_t>(__builtin_popcountll(w));
#else
  w = w - ((w >> 1) & 0x5555555555555555ULL);
  w = (w & 0x3333333333333333ULL) + ((w >> 2) & 0x3333333333333333ULL);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<uint32_t>((w * 0x0101010101010101ULL) >> 56);
#endif
}

/// Returns the low `n` bits set (n in 0..64).
inline constexpr uint64_t low_mask(uint64_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

/// Returns bit `i` of `bytes` (no bounds test beyond the span's own).
inline bool get_bit_unchecked(const uint8_t* bytes, uint64_t i) { return (bytes[i >> 3] >> (i & 7)) & 1; }
/// Sets or clears bit `i` of `bytes`.
inline void set_bit_unchecked(uint8_t* bytes, uint64_t i, bool value) {
  uint8_t m = static_cast<uint8_t>(1u << (i & 7));
  bytes[i >> 3] = value ? static_cast<uint8_t>(bytes[i >> 3] | m) : static_cast<uint8_t>(bytes[i >> 3] & ~m);
}

/// Returns the number of unset bits of the range. Panics "assertion failed: 8 * slice.len() >= offset + len"
/// when a non-empty range passes the end of `bytes`.
uint64_t count_unset_bits(BitBytes bytes, uint64_t offset, uint64_t length);
/// Returns the number of set bits of the range (length minus the unset bits); same check.
uint64_t count_set_bits(BitBytes bytes, uint64_t offset, uint64_t length);
/// Returns the length of the run of set bits at the start of the range; same check.
uint64_t count_leading_set_bits(BitBytes bytes, uint64_t offset, uint64_t length);
/// Returns the length of the run of unset bits at the start of the range; same check.
uint64_t count_leading_unset_bits(BitBytes bytes, uint64_t offset, uint64_t length);
/// Returns the length of the run of unset bits at the end of the range; same check.
uint64_t count_trailing_unset_bits(BitBytes bytes, uint64_t offset, uint64_t length);

/// Returns `count` bits (0..64) of `bytes` starting at bit `shift` (0..7) of its first byte, in the low bits of a
/// word; reads no byte outside `bytes`. The second member is `count`.
struct LoadedBits {
  uint64_t bits;
  uint64_t count;
};
LoadedBits load_bits_le(BitBytes bytes, uint64_t count, uint64_t shift);

/// Yields the bits of a range in order, touching memory once per 64 bits. Borrows the bytes.
class BitValueIter {
 public:
  BitValueIter() = default;
  /// Panics "assertion failed: bytes.len() * 8 >= offset + len" when a non-empty range passes the end.
  BitValueIter(BitBytes bytes, uint64_t offset, uint64_t length);

  std::optional<bool> next() {
    if (bits_in_word_ == 0) [[unlikely]] {
      if (bits_after_ == 0) return std::nullopt;
      load_next_word();
    }
    bool bit = word_ & 1;
    word_ >>= 1;
    --bits_in_word_;
    return bit;
  }
  /// Returns the next bit; the caller knows one remains.
  bool next_unchecked() {
    if (bits_in_word_ == 0) [[unlikely]] load_next_word();
    bool bit = word_ & 1;
    word_ >>= 1;
    --bits_in_word_;
    return bit;
  }
  /// Returns the number of bits not yet yielded.
  uint64_t remaining() const { return bits_in_word_ + bits_after_; }
  /// Consumes the run of set bits at the position and returns its length.
  uint64_t take_leading_set_bits() { return take_run(true); }
  /// Consumes the run of unset bits at the position and returns its length.
  uint64_t take_leading_unset_bits() { return take_run(false); }

 private:
  void load_next_word() {
    word_ = load_u64_le(cursor_);
    cursor_ += 8;
    bytes_left_ -= 8;
    bits_in_word_ = bits_after_ < 64 ? bits_after_ : 64;
    bits_after_ -= bits_in_word_;
  }
  uint64_t take_run(bool set);

  const uint8_t* cursor_ = nullptr;
  uint64_t bytes_left_ = 0;
  uint64_t word_ = 0;
  uint64_t bits_in_word_ = 0;
  uint64_t bits_after_ = 0;
};

/// Returns an iterator over the bits of the range (empty, without any check, for length 0).
inline BitValueIter bit_value_iter_new(BitBytes bytes, uint64_t offset, uint64_t length) {
  return BitValueIter(bytes, offset, length);
}

/// A borrowed view for fast 32-bit windows and n-th-set-bit searches. Its offset is below 8 when made from a
/// Bitmap. Borrows the bytes.
class BitmaskView {
 public:
  BitmaskView() = default;
  /// Panics "assertion failed: bytes.len() * 8 >= len + offset" when the range passes the end.
  BitmaskView(BitBytes bytes, uint64_t offset, uint64_t length);

  uint64_t len() const { return length_; }
  uint64_t offset() const { return offset_; }
  BitBytes bytes() const { return bytes_; }
  /// Returns the number of set bits.
  uint64_t set_bits() const { return length_ - count_unset_bits(bytes_, offset_, length_); }
  /// Returns an iterator over the view's bits.
  BitValueIter iter() const { return BitValueIter(bytes_, offset_, length_); }
  /// Returns bit `i` (no check).
  bool get(uint64_t i) const { return get_bit_unchecked(bytes_.data(), offset_ + i); }
  /// Returns the 32 bits from view position `index`; bits at or past the length read as 0.
  uint32_t get_u32(uint64_t index) const;
  /// Returns the set bit with exactly `n` set bits before it within [start, len), or nothing.
  std::optional<uint64_t> nth_set_bit(uint64_t n, uint64_t start) const;
  /// Returns the set bit in [0, end) with exactly `n` set bits after it before `end`, or nothing.
  std::optional<uint64_t> nth_set_bit_rev(uint64_t n, uint64_t end) const;

 private:
  BitBytes bytes_;
  uint64_t offset_ = 0;
  uint64_t length_ = 0;
};

inline BitmaskView bitmask_view_new(BitBytes bytes, uint64_t offset, uint64_t length) {
  return BitmaskView(bytes, offset, length);
}

/// Returns the position (0..31) of the n-th set bit (from 0) of `w`; `n` must be below popcount(w).
uint32_t select_nth_set_bit_u32(uint32_t w, uint32_t n);

/// A reader for small windows of a bit range: the bytes from the range's first byte on, the bits left and the
/// shift within the first byte.
struct FastBitReader {
  BitBytes bytes;
  uint64_t bits_left = 0;
  uint32_t shift = 0;

  /// Returns the next `n` (0..57) bits in the low bits of a word and advances; `n` must not exceed `bits_left`.
  uint64_t read(uint32_t n);
};

/// Panics "assertion failed: bytes.len() * 8 >= offset + len" when a non-empty range passes the end.
FastBitReader fast_bit_reader_new(BitBytes bytes, uint64_t offset, uint64_t length);

}  // namespace vexil::arrow
