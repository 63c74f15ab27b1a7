/// Word readers over a bit range (bytes, bit offset, bit length) and the bit gather used by bit filters.
#pragma once

#include <cstdint>
#include <optional>
#include <tuple>
#include <utility>

#include "vexil-arrow/bitmap/utils.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace detail {
inline BitBytes bit_words_start(BitBytes bytes, uint64_t offset, uint64_t length) {
  if (bytes.size() * 8 < offset + length) [[unlikely]] {
    panic("assertion failed: bytes.len() * 8 >= offset + len");
  }
  return bytes.subspan(static_cast<size_t>(offset / 8));
}
}  // namespace detail

/// Reads a bit range 56 bits at a time from unaligned 8-byte loads (56 bits plus a shift of at most 7 fit one
/// load), then hands over the last 0 to 63 bits as one remainder word. Never reads past the range's bytes.
class BitWord56Iter {
 public:
  /// Panics "assertion failed: bytes.len() * 8 >= offset + len" when the range passes the bytes.
  BitWord56Iter(BitBytes bytes, uint64_t offset, uint64_t length)
      : bytes_(detail::bit_words_start(bytes, offset, length)), left_(length), shift_(offset % 8) {}

  /// Returns the number of 56-bit words still to come: 0 below 64 bits, else 1 + (bits - 64) / 56.
  uint64_t words_left() const { return left_ < 64 ? 0 : 1 + (left_ - 64) / 56; }
  /// Returns the next 56-bit word; the caller checked `words_left()`.
  uint64_t next_unchecked() {
    const uint64_t w = (load_u64_le(bytes_.data()) >> shift_) & kMask56;
    bytes_ = bytes_.subspan(7);
    left_ -= 56;
    return w;
  }
  std::optional<uint64_t> next() {
    if (left_ < 64) return std::nullopt;
    return next_unchecked();
  }
  /// Returns the bits left (0 to 63 once the words are taken) in the low bits of one word, and their count.
  std::pair<uint64_t, uint32_t> remainder() const {
    const uint64_t a = left_;
    if (a == 0) return {0, 0};
    const uint64_t w = load_padded_le(bytes_.data(), bytes_.size());
    if (a <= 55) return {(w >> shift_) & low_mask(a), static_cast<uint32_t>(a)};
    uint64_t out = (w >> shift_) & kMask56;
    if (a == 56) return {out, 56};
    const uint64_t w2 = bytes_.size() > 7 ? load_padded_le(bytes_.data() + 7, bytes_.size() - 7) : 0;
    out |= ((w2 >> shift_) & low_mask(a - 56)) << 56;
    return {out, static_cast<uint32_t>(a)};
  }

  static constexpr uint64_t kMask56 = (uint64_t{1} << 56) - 1;

 private:
  BitBytes bytes_;
  uint64_t left_;
  uint32_t shift_;
};

/// Reads a bit range 64 bits at a time, joining two consecutive 8-byte words at the bit shift (one word of
/// look-ahead). The last word holds fewer bits, the ones past the range cleared.
class BitWord64Iter {
 public:
  /// Panics "assertion failed: bytes.len() * 8 >= offset + len" when the range passes the bytes.
  BitWord64Iter(BitBytes bytes, uint64_t offset, uint64_t length)
      : bytes_(detail::bit_words_start(bytes, offset, length)), left_(length), shift_(offset % 8) {
    current_ = load_padded_le(bytes_.data(), bytes_.size());
    bytes_ = bytes_.size() >= 8 ? bytes_.subspan(8) : BitBytes{};
  }

  /// Returns the next word of up to 64 range bits, or nothing when no bit is left.
  std::optional<uint64_t> next() {
    if (left_ == 0) return std::nullopt;
    const uint64_t e = load_padded_le(bytes_.data(), bytes_.size());
    uint64_t mask;
    if (left_ < 64) {
      mask = low_mask(left_);
      left_ = 0;
    } else {
      bytes_ = bytes_.size() >= 8 ? bytes_.subspan(8) : BitBytes{};
      left_ -= 64;
      mask = ~uint64_t{0};
    }
    const uint64_t w = mask & ((current_ >> shift_) | ((e << 1) << (63 - shift_)));
    current_ = e;
    return w;
  }
  /// Returns the next two words (0 for none) and the number of bits that were left before them.
  std::tuple<uint64_t, uint64_t, uint64_t> remainder() {
    const uint64_t before = left_;
    const uint64_t a = next().value_or(0);
    const uint64_t b = next().value_or(0);
    return {a, b, before};
  }

 private:
  BitBytes bytes_;
  uint64_t left_;
  uint64_t current_ = 0;
  uint32_t shift_;
};

/// Gathers the bits of `v` at the set positions of `m` into the low bits of the result, lowest position first
/// (higher bits zero). `set_bits` is the number of set bits of `m`, below 64. Portable: no bit-extract instruction.
inline uint64_t parallel_bit_extract(uint64_t v, uint64_t m, uint32_t set_bits) {
  if (set_bits <= 4) {
    uint64_t out = 0;
    for (uint32_t i = 0; i < 4 && m != 0; ++i) {
      out |= ((v >> __builtin_ctzll(m)) & 1) << i;
      m &= m - 1;
    }
    return out;
  }
  v &= m;
  if (v == 0) return 0;
  if (v == m) return (uint64_t{1} << set_bits) - 1;
  // Compress in six passes: each moves the selected bits right past the unselected ones below them.
  uint64_t mk = ~m << 1;
  for (uint32_t i = 0; i < 6; ++i) {
    uint64_t mp = mk ^ (mk << 1);
    mp ^= mp << 2;
    mp ^= mp << 4;
    mp ^= mp << 8;
    mp ^= mp << 16;
    mp ^= mp << 32;
    const uint64_t mv = mp & m;
    m = (m ^ mv) | (mv >> (uint32_t{1} << i));
    const uint64_t t = v & mv;
    v = (v ^ t) | (t >> (uint32_t{1} << i));
    mk &= ~mp;
  }
  return v;
}

}  // namespace vexil::arrow
