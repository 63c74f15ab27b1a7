/// BitChunks: a bit range read as whole realigned 64-bit words followed by one remainder word.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::arrow {

/// Word k holds range bits 64k..64k+63 whatever the offset. The remainder word holds the last len % 64 bits in its
/// low bits; bits above are NOT cleared (they carry following storage bits): mask with `remainder_len()`.
/// Borrows the bytes.
class BitChunks {
 public:
  BitChunks() = default;
  /// Panics "assertion failed: offset + len <= slice.len() * 8" when the range passes the end.
  BitChunks(BitBytes bytes, uint64_t offset, uint64_t length);

  /// Returns the next whole word, or nothing after the last one.
  std::optional<uint64_t> next() {
    if (chunks_left_ == 0) return std::nullopt;
    return next_unchecked();
  }
  /// Returns the next whole word; the caller checked `chunks_left()`.
  uint64_t next_unchecked() {
    uint64_t result;
    if (bit_offset_ == 0) {
      result = current_;
      if (chunks_left_ >= 2) {
        current_ = load_u64_le(cursor_);
        cursor_ += 8;
      }
    } else {
      uint64_t nxt;
      if (chunks_left_ >= 2) {
        nxt = load_u64_le(cursor_);
        cursor_ += 8;
      } else {
        nxt = remainder_first_;
      }
      result = (current_ >> bit_offset_) | (nxt << (64 - bit_offset_));
      current_ = nxt;
    }
    --chunks_left_;
    return result;
  }
  uint64_t chunks_left() const { return chunks_left_; }
  /// Returns the bits after the last whole word (independent of how far the chunks were taken).
  uint64_t remainder() const;
  /// Returns the number of meaningful remainder bits (length % 64).
  uint64_t remainder_len() const { return length_ % 64; }
  /// Returns the remainder word with the bits past the range cleared.
  uint64_t remainder_masked() const { return remainder() & low_mask(remainder_len()); }
  uint64_t len() const { return length_; }

 private:
  const uint8_t* cursor_ = nullptr;
  const uint8_t* rem_ = nullptr;
  uint64_t rem_len_ = 0;
  uint64_t current_ = 0;
  uint8_t remainder_first_ = 0;
  uint64_t chunks_left_ = 0;
  uint32_t bit_offset_ = 0;
  uint64_t length_ = 0;
};

inline BitChunks bit_chunks_new(BitBytes bytes, uint64_t offset, uint64_t length) {
  return BitChunks(bytes, offset, length);
}
inline std::optional<uint64_t> bit_chunks_next(BitChunks& c) { return c.next(); }
inline uint64_t bit_chunks_remainder(const BitChunks& c) { return c.remainder(); }
inline uint64_t bit_chunks_remainder_len(const BitChunks& c) { return c.remainder_len(); }

/// Returns the remaining chunk words of `chunks`, then `extra` when present, as little-endian bytes.
Vec<uint8_t> bit_chunks_collect_words(BitChunks& chunks, std::optional<uint64_t> extra);

}  // namespace vexil::arrow
