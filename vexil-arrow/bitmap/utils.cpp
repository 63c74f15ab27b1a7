/// Bit-range counting, run lengths, bit iteration, 32-bit windows and n-th set bit searches.
#include "vexil-arrow/bitmap/utils.h"

#include <algorithm>
#include <bit>

#include "vexil-arrow/bitmap/aligned.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

namespace {

// Callers return early for length 0, so an empty range is accepted whatever its offset.
void check_count_range(BitBytes bytes, uint64_t offset, uint64_t length) {
  VEXIL_ASSERT(8 * bytes.size() >= offset + length, "assertion failed: 8 * slice.len() >= offset + len");
}

// Bit 0 is the earliest bit of a word, so a run at the start of a range is a run of low bits. A
// full word gives 64 here, and a zero word gives 64 in trailing_zeros.
uint64_t trailing_ones(uint64_t w) { return static_cast<uint64_t>(std::countr_one(w)); }
uint64_t trailing_zeros(uint64_t w) { return static_cast<uint64_t>(std::countr_zero(w)); }

}  // namespace

uint64_t count_unset_bits(BitBytes bytes, uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  check_count_range(bytes, offset, length);
  const uint64_t s = offset % 8;
  // When the in-byte shift plus the length fits in 64 bits, a single load covers the range and the
  // split into aligned words is skipped.
  if (s + length <= 64) {
    size_t pos = offset / 8;
    uint64_t w = load_padded_le(bytes.data() + pos, bytes.size() - pos) >> s;
    // Moves the range to the top of the word so that bits after it fall off: length 10 shifts left
    // by 54. Length 64 needs no shift, and the modulo turns it into 0.
    w <<= (64 - length) % 64;
    return length - popcount64(w);
  }
  AlignedBitWords a = aligned_bit_words_new(bytes, offset, length);
  // The sum holds only if prefix and suffix carry no set bits from outside the range.
  uint64_t set = popcount64(a.prefix) + popcount_words(a.bulk, a.bulk_len) + popcount64(a.suffix);
  return length - set;
}

uint64_t count_set_bits(BitBytes bytes, uint64_t offset, uint64_t length) {
  return length - count_unset_bits(bytes, offset, length);
}

uint64_t count_leading_set_bits(BitBytes bytes, uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  check_count_range(bytes, offset, length);
  AlignedBitWords a = aligned_bit_words_new(bytes, offset, length);
  uint64_t t = trailing_ones(a.prefix);
  // A full prefix, or an empty one with length 0, falls through so the run continues into the bulk
  // words.
  if (t < a.prefix_len) return t;
  for (uint64_t k = 0; k < a.bulk_len; ++k) {
    uint64_t w = a.bulk_word(k);
    // With an 8-bit prefix, k = 1 and three low ones in the word, the run is 8 + 64 + 3 = 75.
    if (w != ~uint64_t{0}) return a.prefix_len + 64 * k + trailing_ones(w);
  }
  return a.prefix_len + 64 * a.bulk_len + trailing_ones(a.suffix);
}

uint64_t count_leading_unset_bits(BitBytes bytes, uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  check_count_range(bytes, offset, length);
  AlignedBitWords a = aligned_bit_words_new(bytes, offset, length);
  // A zero word reports 64 trailing zeros, so the result is capped at the bits the prefix really
  // holds. The suffix needs the same cap.
  uint64_t t = std::min<uint64_t>(a.prefix_len, trailing_zeros(a.prefix));
  if (t < a.prefix_len) return t;
  for (uint64_t k = 0; k < a.bulk_len; ++k) {
    uint64_t w = a.bulk_word(k);
    if (w != 0) return a.prefix_len + 64 * k + trailing_zeros(w);
  }
  return a.prefix_len + 64 * a.bulk_len + std::min<uint64_t>(a.suffix_len, trailing_zeros(a.suffix));
}

uint64_t count_trailing_unset_bits(BitBytes bytes, uint64_t offset, uint64_t length) {
  if (length == 0) return 0;
  check_count_range(bytes, offset, length);
  AlignedBitWords a = aligned_bit_words_new(bytes, offset, length);
  // Shifts the `bits` valid bits to the top and counts zeros from there, capped at `bits`. For w =
  // 0b00100 and bits = 5 the result is 2; for bits = 0 the cap makes it 0.
  auto leading_zeros_of = [](uint64_t w, uint64_t bits) {
    uint64_t shifted = w << ((64 - bits) % 64);
    uint64_t lz = shifted == 0 ? 64 : static_cast<uint64_t>(std::countl_zero(shifted));
    return std::min(bits, lz);
  };
  uint64_t t = leading_zeros_of(a.suffix, a.suffix_len);
  if (t < a.suffix_len) return t;
  for (uint64_t k = a.bulk_len; k-- > 0;) {
    uint64_t w = a.bulk_word(k);
    if (w != 0) {
      // The words after k were all zero, so each adds 64 to the unset suffix.
      return a.suffix_len + 64 * (a.bulk_len - 1 - k) + static_cast<uint64_t>(std::countl_zero(w));
    }
  }
  return 64 * a.bulk_len + a.suffix_len + leading_zeros_of(a.prefix, a.prefix_len);
}

LoadedBits load_bits_le(BitBytes bytes, uint64_t count, uint64_t shift) {
  if (count == 0) return {0, 0};
  VEXIL_DEBUG_ASSERT(count <= 64 && shift < 8);
  uint64_t needed = (shift + count + 7) / 8;
  size_t avail = bytes.size() < needed ? bytes.size() : static_cast<size_t>(needed);
  uint64_t w = load_padded_le(bytes.data(), avail < 8 ? avail : 8) >> shift;
  // A shifted window can span nine bytes: shift 7 with count 64 needs (7 + 64 + 7) / 8 = 9. This
  // branch implies shift >= 1, so the left shift stays below 64.
  if (shift + count > 64 && avail > 8) w |= uint64_t{bytes[8]} << (64 - shift);
  return {w & low_mask(count), count};
}

BitValueIter::BitValueIter(BitBytes bytes, uint64_t offset, uint64_t length) {
  if (length == 0) {
    cursor_ = bytes.data();
    bytes_left_ = bytes.size();
    return;
  }
  VEXIL_ASSERT(bytes.size() * 8 >= offset + length, "assertion failed: bytes.len() * 8 >= offset + len");
  const uint8_t* p = bytes.data() + offset / 8;
  uint64_t n = bytes.size() - offset / 8;
  const uint64_t s = offset % 8;
  // The first word takes n % 8 bytes (8 when n is a multiple of 8) so every later load reads 8 whole bytes.
  uint64_t e = n % 8 == 0 ? 8 : n % 8;
  word_ = load_padded_le(p, e) >> s;
  cursor_ = p + e;
  bytes_left_ = n - e;
  // For 13 bytes, offset 3 and length 90, the first load takes 5 bytes and yields 37 bits; the
  // other 53 come from the next 8-byte load.
  bits_in_word_ = std::min(length, 8 * e - s);
  bits_after_ = length - bits_in_word_;
}

uint64_t BitValueIter::take_run(bool set) {
  uint64_t total = 0;
  for (;;) {
    if (bits_in_word_ == 0) {
      if (bits_after_ == 0) return total;
      load_next_word();
    }
    uint64_t w = set ? word_ : ~word_;
    // Inverting turns zeros shifted in at the top into ones, and the word may hold bits past the
    // range, so the run is capped at the bits still valid.
    uint64_t run = std::min(trailing_ones(w), bits_in_word_);
    // A shift by 64 is undefined; a full run empties the word.
    word_ = run >= 64 ? 0 : word_ >> run;
    bits_in_word_ -= run;
    total += run;
    // Leftover bits mean an opposite bit ended the run; that bit stays unconsumed. An emptied word
    // lets the run go on into the next one.
    if (bits_in_word_ != 0) return total;
  }
}

BitmaskView::BitmaskView(BitBytes bytes, uint64_t offset, uint64_t length)
    : bytes_(bytes), offset_(offset), length_(length) {
  // Unlike the iterator, an empty view must also have its offset within the bytes.
  VEXIL_ASSERT(bytes.size() * 8 >= length + offset, "assertion failed: bytes.len() * 8 >= len + offset");
}

uint32_t BitmaskView::get_u32(uint64_t index) const {
  if (index >= length_) return 0;
  uint64_t bit = offset_ + index;
  size_t pos = static_cast<size_t>(bit / 8);
  // The shift is at most 7, so a full load still leaves at least 57 bits, enough for the 32-bit
  // window.
  uint64_t w = load_padded_le(bytes_.data() + pos, bytes_.size() - pos) >> (bit % 8);
  uint64_t left = length_ - index;
  if (left < 32) w &= low_mask(left);
  return static_cast<uint32_t>(w);
}

// For w = 0b10110 and n = 2, the low nibble holds two set bits, so n drops to 0 and pos becomes 4,
// which is the answer.
uint32_t select_nth_set_bit_u32(uint32_t w, uint32_t n) {
  // Binary descent over halves, bytes, nibbles and pairs guided by their population counts.
  uint32_t pos = 0;
  uint32_t c = popcount64(w & 0xFFFFu);
  if (n >= c) { n -= c; pos += 16; w >>= 16; }
  c = popcount64(w & 0xFFu);
  if (n >= c) { n -= c; pos += 8; w >>= 8; }
  c = popcount64(w & 0xFu);
  if (n >= c) { n -= c; pos += 4; w >>= 4; }
  c = popcount64(w & 0x3u);
  if (n >= c) { n -= c; pos += 2; w >>= 2; }
  c = w & 1u;
  if (n >= c) pos += 1;
  return pos;
}

// Walks 32-bit windows from `start`, lowering n by the set bits passed, so n is relative to the
// current window.
std::optional<uint64_t> BitmaskView::nth_set_bit(uint64_t n, uint64_t start) const {
  for (uint64_t i = start; i < length_; i += 32) {
    uint32_t w = get_u32(i);
    if (w == 0xFFFFFFFFu) {
      if (n < 32) return i + n;
      n -= 32;
      continue;
    }
    uint64_t p = popcount64(w);
    if (n < p) return i + select_nth_set_bit_u32(w, static_cast<uint32_t>(n));
    n -= p;
  }
  return std::nullopt;
}

std::optional<uint64_t> BitmaskView::nth_set_bit_rev(uint64_t n, uint64_t end) const {
  uint64_t f = end;
  while (f > 0) {
    uint64_t start = f >= 32 ? f - 32 : 0;
    uint32_t w = get_u32(start);
    // The last window starts at 0 and may reach past f; the mask drops bits that earlier windows
    // already counted or that lie at or after `end`.
    if (f < 32) w &= static_cast<uint32_t>(low_mask(f));
    if (w == 0xFFFFFFFFu) {
      if (n < 32) return f - 1 - n;
      n -= 32;
    } else {
      uint64_t p = popcount64(w);
      // Counting from the top, bit n is bit p - 1 - n from the bottom: with p = 5, n = 0 selects
      // index 4.
      if (n < p) return start + select_nth_set_bit_u32(w, static_cast<uint32_t>(p - 1 - n));
      n -= p;
    }
    f = start;
  }
  return std::nullopt;
}

uint64_t FastBitReader::read(uint32_t n) {
  if (n == 0) return 0;
  // A shift of up to 7 plus 57 bits is 64, the most a single load can supply.
  VEXIL_DEBUG_ASSERT(n <= 57 && n <= bits_left);
  size_t take = std::min<size_t>(bytes.size(), 8);
  uint64_t w = (load_padded_le(bytes.data(), take) >> shift) & low_mask(n);
  uint64_t adv = shift + n;
  // Drops the bytes fully consumed and keeps the rest as the shift: shift 5 and n = 6 advance 11
  // bits, so one byte goes and shift becomes 3.
  bytes = bytes.subspan(static_cast<size_t>(std::min<uint64_t>(adv / 8, bytes.size())));
  shift = static_cast<uint32_t>(adv % 8);
  bits_left -= n;
  return w;
}

FastBitReader fast_bit_reader_new(BitBytes bytes, uint64_t offset, uint64_t length) {
  if (length != 0) {
    VEXIL_ASSERT(bytes.size() * 8 >= offset + length, "assertion failed: bytes.len() * 8 >= offset + len");
  }
  // The clamp keeps subspan valid for an empty range whose offset lies past the end.
  size_t start = static_cast<size_t>(std::min<uint64_t>(offset / 8, bytes.size()));
  return FastBitReader{bytes.subspan(start), length, static_cast<uint32_t>(offset % 8)};
}

}  // namespace vexil::arrow
