/*
 * Compacts the bits of one bitmap selected by another into a new, densely packed bitmap.
 * filter_bitmap first settles the cases that need no bit copying, then picks a loop by how many
 * bits are kept: one walks the set mask bits, the other moves windows of 56 bits. Both write whole
 * 64-bit words into a zeroed buffer with spare room, which is cut to size afterwards.
 */
#include "vexil-compute/filter/boolean.h"

#include "vexil-arrow/bitmap/aligned.h"
#include "vexil-arrow/bitmap/bit_words.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::compute {

using arrow::Bitmap;

namespace {

// Few kept bits: cost per kept bit, walking the set bits of the mask word by word.
void filter_sparse(const Bitmap& values, const Bitmap& mask, uint8_t* out) {
  const uint8_t* vbytes = values.storage_bytes().data();
  const uint64_t voff = values.offset();
  // Kept bits gather in acc from the lowest bit up; fill counts them and returns to 0 when a full
  // word is stored.
  uint64_t acc = 0;
  uint32_t fill = 0;
  auto take_word = [&](uint64_t word, uint64_t base) {
    while (word != 0) {
      const uint64_t i = base + static_cast<uint64_t>(__builtin_ctzll(word));
      // Clears the lowest set bit, so the loop runs once per kept bit: 1010 becomes 1000, then 0.
      word &= word - 1;
      acc |= uint64_t{arrow::get_bit_unchecked(vbytes, voff + i)} << fill;
      if (++fill == 64) {
        arrow::store_u64_le(out, acc);
        out += 8;
        acc = 0;
        fill = 0;
      }
    }
  };
  const arrow::AlignedBitWords words = arrow::aligned_bit_words_new(mask.storage_bytes(), mask.offset(), mask.len());
  take_word(words.prefix, 0);
  // base is the row of a word's bit 0. With a prefix of 5 bits the bulk words start at rows 5, 69
  // and so on.
  uint64_t base = words.prefix_len;
  for (uint64_t k = 0; k < words.bulk_len; ++k, base += 64) take_word(words.bulk_word(k), base);
  take_word(words.suffix, base);
  if (fill != 0) arrow::store_u64_le(out, acc);
}

// Denser masks: 56-bit windows of values and mask side by side; every step stores a whole word of pending bits.
struct DenseWriter {
  uint8_t* out;
  uint64_t bits = 0;
  // Below 8 between steps, so a window of up to 56 bits shifted by fill still fits in 64.
  uint32_t fill = 0;

  void step(uint64_t v, uint64_t m) {
    if (m == 0) return;
    // A full window adds exactly 7 bytes, so fill is unchanged and the bits above 56 stay pending.
    if (m == arrow::BitWord56Iter::kMask56) {
      const uint64_t w = bits | (v << fill);
      arrow::store_u64_le(out, w);
      out += 7;
      bits = w >> 56;
      return;
    }
    const uint32_t p = arrow::popcount64(m);
    const uint64_t e = arrow::parallel_bit_extract(v, m, p);
    const uint64_t w = bits | (e << fill);
    arrow::store_u64_le(out, w);
    fill += p;
    // Only complete bytes advance out; the rest is written again by the next step. With fill 5 and
    // p 6 there are 11 bits: out moves 1 byte and 3 bits stay pending. No final flush is needed,
    // since w was stored in full.
    const uint32_t whole = fill / 8;
    out += whole;
    bits = whole == 0 ? w : w >> (8 * whole);
    fill %= 8;
  }
};

void filter_dense(const Bitmap& values, const Bitmap& mask, uint8_t* out) {
  arrow::BitWord56Iter vi(values.storage_bytes(), values.offset(), values.len());
  arrow::BitWord56Iter mi(mask.storage_bytes(), mask.offset(), mask.len());
  DenseWriter w{out};
  for (uint64_t k = mi.words_left(); k > 0; --k) w.step(vi.next_unchecked(), mi.next_unchecked());
  const auto [vr, vn] = vi.remainder();
  const auto [mr, mn] = mi.remainder();
  (void)vn;
  (void)mn;
  // step takes at most 56 bits, so the remainder word goes in as its low 56 bits and then its top
  // 8.
  w.step(vr & arrow::BitWord56Iter::kMask56, mr & arrow::BitWord56Iter::kMask56);
  w.step(vr >> 56, mr >> 56);
}

}  // namespace

Bitmap filter_bitmap(const Bitmap& values, const Bitmap& mask) {
  arrow::assert_equal_lengths(values.len(), mask.len());
  const uint64_t n = mask.len();
  const uint64_t g = n - mask.unset_bits();
  // Constant values: answered from an already known count, without reading a bit.
  const int64_t vc = values.cached_unset_count();
  if (vc == 0) {
    Bitmap b = arrow::bitmap_new_all_set(g);
    b.set_cached_unset_count(0);
    return b;
  }
  if (vc == static_cast<int64_t>(values.len())) return arrow::bitmap_new_zeroed(g);
  if (g == 0) return arrow::bitmap_new_empty();
  if (g == n) return values;
  // One spare word, so every step may store a whole word.
  arrow::Vec<uint8_t> out;
  // For g = 100 this is 24 bytes: a store starting at byte 12 ends at byte 20, and truncation
  // leaves 13.
  out.resize(static_cast<size_t>(8 * ((g + 63) / 64 + 1)), 0);
  // At most one kept bit in 256 goes to the sparse loop. Below 256 rows the quotient is 0, so the
  // dense loop runs.
  if (g <= n / 256) {
    filter_sparse(values, mask, out.data());
  } else {
    filter_dense(values, mask, out.data());
  }
  out.truncate(static_cast<size_t>((g + 7) / 8));
  return arrow::bitmap_from_bytes_unchecked(std::move(out), g);
}

std::pair<Bitmap, std::optional<Bitmap>> filter_bitmap_and_validity(const Bitmap& values,
                                                                    const std::optional<Bitmap>& validity,
                                                                    const Bitmap& mask) {
  Bitmap v = filter_bitmap(values, mask);
  if (!validity) return {std::move(v), std::nullopt};
  return {std::move(v), filter_bitmap(*validity, mask)};
}

}  // namespace vexil::compute
