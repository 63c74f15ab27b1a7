/// Realigned 64-bit chunk reading of bit ranges.
#include "vexil-arrow/bitmap/chunks.h"

#include "vexil-error/panic.h"

namespace vexil::arrow {

// Splits a bit range into whole 64-bit words and a remainder, realigning both when the range
// starts inside a byte. The constructor loads the first word ahead, because each unaligned result
// joins the word in hand with the low bits of the next one. The remainder is read from its own
// pointer, so it can be taken before or after the words.
BitChunks::BitChunks(BitBytes bytes, uint64_t offset, uint64_t length) {
  VEXIL_ASSERT(offset + length <= bytes.size() * 8, "assertion failed: offset + len <= slice.len() * 8");
  const uint64_t base = offset / 8;
  bit_offset_ = static_cast<uint32_t>(offset % 8);
  length_ = length;
  chunks_left_ = length / 64;
  const uint8_t* window = bytes.data() + base;
  const uint64_t window_len = bytes.size() - base;
  if (length < 64) {
    rem_ = window;
    rem_len_ = window_len;
  } else {
    rem_ = window + 8 * chunks_left_;
    // For 128 bits at bit offset 3, end is 17 and one byte remains; its low 3 bits complete the
    // last whole word.
    uint64_t end = (length + bit_offset_ + 7) / 8;
    rem_len_ = end - 8 * chunks_left_;
  }
  remainder_first_ = rem_len_ != 0 ? rem_[0] : 0;
  if (chunks_left_ >= 1) {
    current_ = load_u64_le(window);
    cursor_ = window + 8;
  } else {
    cursor_ = window;
  }
}

uint64_t BitChunks::remainder() const {
  if (rem_len_ == 0) return 0;
  const uint64_t n = rem_len_ < 8 ? rem_len_ : 8;
  if (bit_offset_ == 0) return load_padded_le(rem_, static_cast<size_t>(n));
  // Word-wide merge of adjacent bytes: byte i is (r[i] >> o) | (r[i + 1] << (8 - o)), r[R] counting as 0.
  uint64_t lo = load_padded_le(rem_, static_cast<size_t>(n));
  // A ninth byte can matter: 63 bits starting at bit 7 reach bit 69.
  uint64_t next = rem_len_ > 8 ? rem_[8] : 0;
  uint64_t w = (lo >> bit_offset_) | (next << (64 - bit_offset_));
  return n == 8 ? w : w & low_mask(8 * n);
}

Vec<uint8_t> bit_chunks_collect_words(BitChunks& chunks, std::optional<uint64_t> extra) {
  // 130 bits with an extra word give 2 + 1 words, 24 bytes.
  const uint64_t n = chunks.chunks_left() + (extra ? 1 : 0);
  Vec<uint8_t> out = Vec<uint8_t>::with_capacity(8 * n);
  uint8_t* p = out.data();
  while (chunks.chunks_left() != 0) {
    store_u64_le(p, chunks.next_unchecked());
    p += 8;
  }
  if (extra) {
    store_u64_le(p, *extra);
    p += 8;
  }
  out.set_len(static_cast<size_t>(p - out.data()));
  return out;
}

}  // namespace vexil::arrow
