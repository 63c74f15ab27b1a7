/// AlignedBitWords: a bit range cut into a prefix word, whole 64-bit words at aligned addresses and a suffix word.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/bitmap/utils.h"

namespace vexil::arrow {

/// Borrowed view of a bit range for word-at-a-time kernels. Range bit j is prefix bit j when j < prefix_len,
/// else bit (j - prefix_len) % 64 of bulk word (j - prefix_len) / 64, else a suffix bit. Bits beyond each part's
/// length are 0. Where the words split depends on the bytes' address, not only on the offset.
struct AlignedBitWords {
  uint64_t prefix = 0;
  /// Whole words loaded from 8-byte-aligned addresses; bulk_word(k) reads word k little-endian.
  const uint8_t* bulk = nullptr;
  uint64_t bulk_len = 0;
  uint64_t suffix = 0;
  uint32_t prefix_len = 0;
  uint32_t suffix_len = 0;

  uint64_t bulk_word(uint64_t k) const {
    uint64_t w;
    __builtin_memcpy(&w, __builtin_assume_aligned(bulk + 8 * k, 8), 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  }
  /// Returns the total bit length.
  uint64_t len() const { return prefix_len + 64 * bulk_len + suffix_len; }
};

/// Cuts the range (length 0 gives the empty view without any check). Panics
/// "assertion failed: bytes.len() * 8 >= offset + len" when a non-empty range passes the end.
AlignedBitWords aligned_bit_words_new(BitBytes bytes, uint64_t offset, uint64_t length);

/// Returns the total number of set bits in `n` little-endian words at `p` (any alignment).
uint64_t popcount_words(const uint8_t* p, uint64_t n);

}  // namespace vexil::arrow
