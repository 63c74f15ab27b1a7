/// BitmapBuilder growth, constant runs, range appends and freezing.
#include "vexil-arrow/bitmap/builder.h"

#include <algorithm>
#include <cstring>

#include "vexil-arrow/bitmap/aligned.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Appends bits by collecting them in a staging word and writing it to the byte vector once 64 are
// gathered. Between appends the low bit_len_ % 64 bits of staging_ are the pending ones and the
// rest are zero, which lets new bits be merged with a plain OR. set_bits_ covers only flushed
// words, so freezing must flush the last partial word before it derives the unset count. flush()
// does not check capacity, so room has to be reserved before any word is written.
BitmapBuilder BitmapBuilder::with_capacity(uint64_t bits) {
  BitmapBuilder b;
  // Rounding up to a word adds 63, which would wrap for larger requests and reserve almost
  // nothing.
  if (bits > UINT64_MAX - 63) panic("capacity overflow");
  uint64_t bytes = (bits + 63) / 64 * 8;
  b.bytes_.reserve_exact(static_cast<size_t>(bytes));
  // Capacity is rounded down to whole words because flush() writes 8 bytes at a time: 20 bytes
  // count as 128 bits, not 160.
  b.bit_cap_ = 8 * static_cast<uint64_t>(b.bytes_.capacity()) / 64 * 64;
  return b;
}

void BitmapBuilder::reserve_slow(uint64_t n) {
  if (n > UINT64_MAX - 63 - bit_len_) panic("capacity overflow");
  // The pending staging bits have no bytes yet, so they are part of this need. With 64 bits stored
  // in 8 bytes, one more bit needs 16 - 8 = 8 further bytes.
  uint64_t needed = (bit_len_ + n + 63) / 64 * 8 - bytes_.size();
  uint64_t free_bytes = bytes_.capacity() - bytes_.size();
  if (free_bytes < needed) {
    uint64_t required = bytes_.size() + needed;
    // At least doubling keeps repeated single-bit pushes from reallocating each time.
    uint64_t cap = std::max<uint64_t>({2 * static_cast<uint64_t>(bytes_.capacity()), required, 8});
    bytes_.reserve_exact(static_cast<size_t>(cap - bytes_.size()));
  }
  bit_cap_ = 8 * static_cast<uint64_t>(bytes_.capacity()) / 64 * 64;
}

void BitmapBuilder::extend_constant(uint64_t n, bool value) {
  const uint64_t s = bit_len_ % 64;
  const uint64_t v = value ? 1 : 0;
  // The run stays inside the staging word, so nothing is written and no room is reserved; bit_len_
  // may therefore pass bit_cap_.
  if (s + n < 64) {
    // ((v << n) - v) is n ones for a set value and nothing otherwise.
    staging_ |= ((v << n) - v) << s;
    bit_len_ += n;
    return;
  }
  reserve(n);
  const uint64_t fill = value ? ~uint64_t{0} : 0;
  flush(staging_ | (fill << s));
  // 64 - s bits went into finishing the staged word. With s = 60 and n = 200, 4 bits finish it, r
  // = 196 gives 3 full words, and 4 bits remain staged.
  const uint64_t r = n - (64 - s);
  const uint64_t words = r / 64;
  uint8_t* p = bytes_.spare();
  for (uint64_t k = 0; k < words; ++k) store_u64_le(p + 8 * k, fill);
  bytes_.set_len(bytes_.size() + static_cast<size_t>(8 * words));
  if (value) set_bits_ += 64 * words;
  staging_ = (v << (r % 64)) - v;
  bit_len_ += n;
}

void BitmapBuilder::extend_from_word(uint64_t word, uint32_t n) {
  if (n == 0) return;
  // Stray bits above n would land in positions of later appends, and an OR could not clear them
  // again.
  word &= low_mask(n);
  reserve(n);
  const uint64_t s = bit_len_ % 64;
  staging_ |= word << s;
  bit_len_ += n;
  if (s + n >= 64) {
    flush(staging_);
    // The bits that did not fit start the next word: s = 60 and n = 10 flush 4 bits and keep 6.
    // When s is 0 nothing is left over, and a shift by 64 would be undefined.
    staging_ = s == 0 ? 0 : word >> (64 - s);
  }
}

void BitmapBuilder::extend_from_slice(BitBytes bytes, uint64_t offset, uint64_t length) {
  VEXIL_ASSERT(8 * bytes.size() >= offset + length, "assertion failed: 8 * slice.len() >= offset + length");
  reserve(length);
  if (length == 0) return;
  // 1. Unaligned head: bring the source to a byte boundary.
  if (offset % 8 != 0) {
    uint64_t sh = offset % 8;
    // With offset 5 and length 10 this takes 3 bits and leaves 7 from a byte boundary. A range
    // ending inside the byte is used up here, so no later step reads.
    uint64_t c = std::min<uint64_t>(length, 8 - sh);
    uint64_t head = (uint64_t{bytes[offset / 8]} >> sh) & low_mask(c);
    extend_from_word(head, static_cast<uint32_t>(c));
    length -= c;
    offset += c;
  }
  const uint8_t* src = bytes.data() + offset / 8;
  // 2. Whole words: a block copy when the staging word is empty, shifted merges otherwise.
  if (length >= 64) {
    const uint64_t words = length / 64;
    const uint64_t s = bit_len_ % 64;
    if (s == 0) {
      uint8_t* dst = bytes_.spare();
      std::memcpy(dst, src, static_cast<size_t>(8 * words));
      bytes_.set_len(bytes_.size() + static_cast<size_t>(8 * words));
      set_bits_ += popcount_words(dst, words);
    } else {
      // Adding whole words leaves s unchanged, so each source word completes the staged one with
      // its low 64 - s bits and leaves its top s bits staged.
      for (uint64_t k = 0; k < words; ++k) {
        uint64_t w = load_u64_le(src + 8 * k);
        flush(staging_ | (w << s));
        staging_ = w >> (64 - s);
      }
    }
    bit_len_ += 64 * words;
    src += 8 * words;
    length -= 64 * words;
  }
  // 3. Tail of fewer than 64 bits, read without passing the end of the source.
  if (length != 0) {
    size_t left = static_cast<size_t>(bytes.data() + bytes.size() - src);
    // The load may bring in bits past the range; extend_from_word masks them off.
    uint64_t tail = load_padded_le(src, std::min<size_t>(left, 8));
    extend_from_word(tail, static_cast<uint32_t>(length));
  }
}

void BitmapBuilder::extend_from_bitmap(const Bitmap& b) {
  BitBytes w = b.bytes_window();
  extend_from_slice(w, b.offset() % 8, b.len());
}

void BitmapBuilder::flush_staging_for_freeze() {
  if (bit_len_ % 64 != 0) {
    // A short extend_constant may have staged bits without reserving, so room for the last word is
    // not guaranteed.
    if (bytes_.capacity() - bytes_.size() < 8) {
      uint64_t required = bytes_.size() + 8;
      uint64_t cap = std::max<uint64_t>({2 * static_cast<uint64_t>(bytes_.capacity()), required, 8});
      bytes_.reserve_exact(static_cast<size_t>(cap - bytes_.size()));
    }
    flush(staging_);
    staging_ = 0;
  }
}

Bitmap BitmapBuilder::freeze() && {
  flush_staging_for_freeze();
  const uint64_t len = std::exchange(bit_len_, 0);
  const int64_t unset = static_cast<int64_t>(len - std::exchange(set_bits_, 0));
  bit_cap_ = 0;
  return Bitmap(storage_from_vec(std::move(bytes_)), 0, len, unset);
}

std::optional<Bitmap> BitmapBuilder::into_validity() && {
  flush_staging_for_freeze();
  // The comparison is valid only after the flush, since set_bits_ leaves out staged bits. An empty
  // builder compares 0 with 0 and also yields nothing.
  if (set_bits_ == bit_len_) {
    bytes_ = Vec<uint8_t>();
    bit_len_ = bit_cap_ = set_bits_ = 0;
    return std::nullopt;
  }
  return std::move(*this).freeze();
}

}  // namespace vexil::arrow
