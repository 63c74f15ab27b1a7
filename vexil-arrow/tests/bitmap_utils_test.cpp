/// Bit-range utilities checked against a bit-by-bit reference over offsets, lengths and buffer alignments.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexil-arrow/bitmap/aligned.h"
#include "vexil-arrow/bitmap/chunks.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// Bits are numbered from the least significant bit of each byte: bit 10 is bit 2 of byte 1.
bool ref_bit(const uint8_t* p, uint64_t i) { return (p[i / 8] >> (i % 8)) & 1; }

// Random bytes placed at every address alignment inside one 8-aligned block; the span ends exactly where the
// range needs it to, so reads past the end would be caught by the sanitizer build.
struct Fixture {
  // Elements of eight bytes make the base address a multiple of 8. For n = 64 there are 12 words,
  // or 96 bytes, which leaves room for 64 bytes shifted by up to 7.
  std::vector<uint64_t> block;
  std::vector<uint8_t> source;
  explicit Fixture(size_t n, uint32_t seed) : block(n / 8 + 4), source(n) {
    std::mt19937 rng(seed);
    for (auto& b : source) b = static_cast<uint8_t>(rng());
    // Runs of all-set and all-unset bytes so run counters see long runs too.
    for (size_t i = 10; i < 20 && i < n; ++i) source[i] = 0xFF;
    // The bound on n keeps a short fixture from being written past its end.
    for (size_t i = 30; i < 40 && i < n; ++i) source[i] = 0x00;
  }
  // Returned spans point into the one shared block, so a later call overwrites what an earlier
  // span shows. len must not exceed the source size.
  BitBytes at_alignment(size_t align, size_t len) {
    auto* base = reinterpret_cast<uint8_t*>(block.data()) + align;
    std::copy(source.begin(), source.begin() + len, base);
    return {base, len};
  }
};

TEST(BitUtils, CountersMatchReference) {
  Fixture fx(64, 42);
  for (size_t align = 0; align < 8; ++align) {
    for (uint64_t offset = 0; offset <= 70; ++offset) {
      // The longest range, offset 70 plus length 300, ends at bit 370 and needs 47 of the 64
      // source bytes.
      for (uint64_t length = 0; offset + length <= 8 * 48 && length <= 300; ++length) {
        // The span ends at the last byte the range touches.
        size_t nbytes = static_cast<size_t>((offset + length + 7) / 8);
        BitBytes bytes = fx.at_alignment(align, nbytes);
        // The reference counts come from single-bit reads; the trailing one walks back from the
        // last bit of the range.
        uint64_t unset = 0, lead_set = 0, lead_unset = 0, trail_unset = 0;
        for (uint64_t i = 0; i < length; ++i) unset += !ref_bit(bytes.data(), offset + i);
        while (lead_set < length && ref_bit(bytes.data(), offset + lead_set)) ++lead_set;
        while (lead_unset < length && !ref_bit(bytes.data(), offset + lead_unset)) ++lead_unset;
        while (trail_unset < length && !ref_bit(bytes.data(), offset + length - 1 - trail_unset)) ++trail_unset;
        SCOPED_TRACE(::testing::Message() << "align " << align << " offset " << offset << " length " << length);
        ASSERT_EQ(count_unset_bits(bytes, offset, length), unset);
        ASSERT_EQ(count_leading_set_bits(bytes, offset, length), lead_set);
        ASSERT_EQ(count_leading_unset_bits(bytes, offset, length), lead_unset);
        ASSERT_EQ(count_trailing_unset_bits(bytes, offset, length), trail_unset);

        AlignedBitWords a = aligned_bit_words_new(bytes, offset, length);
        ASSERT_EQ(a.len(), length);
        // Bit j lies in the prefix, then in whole 64-bit words, then in the suffix. With a prefix
        // of 5 bits and one bulk word, bit 70 gives (70 - 5) / 64 = 1, which is past the bulk, so
        // it is suffix bit 70 - 5 - 64 = 1.
        for (uint64_t j = 0; j < length; ++j) {
          bool got;
          if (j < a.prefix_len) {
            got = (a.prefix >> j) & 1;
          } else if ((j - a.prefix_len) / 64 < a.bulk_len) {
            got = (a.bulk_word((j - a.prefix_len) / 64) >> ((j - a.prefix_len) % 64)) & 1;
          } else {
            got = (a.suffix >> (j - a.prefix_len - 64 * a.bulk_len)) & 1;
          }
          ASSERT_EQ(got, ref_bit(bytes.data(), offset + j)) << "bit " << j;
        }
        // The bulk pointer is examined only when there are bulk words; it must then be aligned for
        // 64-bit loads, wherever the span itself begins.
        if (a.bulk_len != 0) {
          ASSERT_EQ(reinterpret_cast<uintptr_t>(a.bulk) % 8, 0u);
        }

        BitChunks chunks(bytes, offset, length);
        // j runs on from the full words into the remainder, so length 70 takes 64 bits from one
        // word and 6 from the remainder.
        uint64_t j = 0;
        while (auto w = chunks.next()) {
          for (int b = 0; b < 64; ++b, ++j) ASSERT_EQ(((*w >> b) & 1) != 0, ref_bit(bytes.data(), offset + j));
        }
        uint64_t rem = chunks.remainder();
        for (uint64_t b = 0; j < length; ++b, ++j) ASSERT_EQ(((rem >> b) & 1) != 0, ref_bit(bytes.data(), offset + j));

        BitValueIter it(bytes, offset, length);
        ASSERT_EQ(it.remaining(), length);
        for (uint64_t i = 0; i < length; ++i) ASSERT_EQ(*it.next(), ref_bit(bytes.data(), offset + i));
        ASSERT_FALSE(it.next().has_value());
      }
    }
  }
}

TEST(BitUtils, IteratorRunsAndWindowsMatchReference) {
  Fixture fx(64, 7);
  // 40 bytes hold 320 bits, enough for the largest case, offset 64 plus length 200.
  BitBytes bytes = fx.at_alignment(3, 40);
  for (uint64_t offset : {0u, 1u, 5u, 13u, 64u}) {
    for (uint64_t length : {0u, 1u, 31u, 32u, 33u, 100u, 200u}) {
      SCOPED_TRACE(::testing::Message() << "offset " << offset << " length " << length);
      // Alternating runs taken through the iterator reproduce the bits.
      BitValueIter it(bytes, offset, length);
      uint64_t pos = 0;
      // The first bit decides which kind of run is taken first. After that the kinds must
      // alternate, because a take consumes its whole run.
      bool want_set = ref_bit(bytes.data(), offset);
      while (it.remaining() != 0) {
        uint64_t run = want_set ? it.take_leading_set_bits() : it.take_leading_unset_bits();
        for (uint64_t i = 0; i < run; ++i) ASSERT_EQ(ref_bit(bytes.data(), offset + pos + i), want_set);
        pos += run;
        want_set = !want_set;
      }
      ASSERT_EQ(pos, length);

      BitmaskView view(bytes, offset, length);
      std::vector<uint64_t> set;
      for (uint64_t i = 0; i < length; ++i) {
        if (ref_bit(bytes.data(), offset + i)) set.push_back(i);
        uint32_t want = 0;
        // The window is 32 bits from i, with zeros past the length: at length 33 and i = 30 just
        // three bits can be set.
        for (uint64_t k = 0; k < 32 && i + k < length; ++k) want |= uint32_t{ref_bit(bytes.data(), offset + i + k)} << k;
        ASSERT_EQ(view.get_u32(i), want);
      }
      // A window that starts exactly at the end is allowed and reads as zero.
      ASSERT_EQ(view.get_u32(length), 0u);
      ASSERT_EQ(view.set_bits(), set.size());
      // A start may lie beyond the range, as 7 does for length 0, and must then find nothing.
      for (uint64_t start : {uint64_t{0}, uint64_t{7}, length / 2}) {
        size_t first = std::lower_bound(set.begin(), set.end(), start) - set.begin();
        // n counts from zero among the set bits at or after start, and the last round asks for one
        // more than exist.
        for (uint64_t n = 0; n <= set.size() - first; ++n) {
          auto got = view.nth_set_bit(n, start);
          if (first + n < set.size()) {
            ASSERT_EQ(got, set[first + n]);
          } else {
            ASSERT_FALSE(got.has_value());
          }
        }
      }
      for (uint64_t end : {length, length / 3}) {
        // The end is exclusive and n counts backwards. With set bits 2, 5 and 9 and end 9, before
        // is 2, n = 0 gives 5, n = 1 gives 2, and n = 2 gives nothing.
        size_t before = std::lower_bound(set.begin(), set.end(), end) - set.begin();
        for (uint64_t n = 0; n <= before; ++n) {
          auto got = view.nth_set_bit_rev(n, end);
          if (n < before) {
            ASSERT_EQ(got, set[before - 1 - n]);
          } else {
            ASSERT_FALSE(got.has_value());
          }
        }
      }
    }
  }
}

TEST(BitUtils, EmptyRangesAndBoundsChecks) {
  BitBytes none;
  // Empty ranges are accepted at offsets far outside the bytes, even when there are no bytes at
  // all.
  EXPECT_EQ(count_unset_bits(none, 1000, 0), 0u);
  EXPECT_EQ(count_trailing_unset_bits(none, 5, 0), 0u);
  EXPECT_FALSE(BitValueIter(none, 99, 0).next().has_value());
  EXPECT_EQ(aligned_bit_words_new(none, 77, 0).len(), 0u);

  uint8_t two[2] = {0xFF, 0x01};
  // Nine of the sixteen bits are set, eight in the first byte and one in the second, which leaves
  // 7.
  EXPECT_EQ(count_unset_bits(BitBytes(two, 2), 0, 16), 7u);
  // Offset 1 plus length 16 needs 17 bits where two bytes hold 16; the three checks below overrun
  // by the same one bit, with 9 + 8.
  EXPECT_PANIC("assertion failed: 8 * slice.len() >= offset + len", count_unset_bits(BitBytes(two, 2), 1, 16));
  EXPECT_PANIC("assertion failed: bytes.len() * 8 >= offset + len", BitValueIter(BitBytes(two, 2), 9, 8));
  EXPECT_PANIC("assertion failed: bytes.len() * 8 >= len + offset", BitmaskView(BitBytes(two, 2), 9, 8));
  EXPECT_PANIC("assertion failed: offset + len <= slice.len() * 8", BitChunks(BitBytes(two, 2), 9, 8));

  // Offset 3, length 10 over two bytes yields bits 3..12 and then ends.
  uint8_t b[2] = {0b10101000, 0b00010101};
  // The first byte supplies its bits 3 to 7 and the second its bits 0 to 4, both read from the low
  // end.
  BitValueIter it(BitBytes(b, 2), 3, 10);
  std::vector<bool> got;
  while (auto v = it.next()) got.push_back(*v);
  EXPECT_EQ(got, (std::vector<bool>{1, 0, 1, 0, 1, 1, 0, 1, 0, 1}));
}

TEST(BitUtils, LoadBitsAndFastReader) {
  uint8_t b[3] = {0b11010110, 0b00111100, 0b10000001};
  EXPECT_EQ(load_bits_le(BitBytes(b, 3), 0, 3).bits, 0u);
  // Arguments are a bit count, then a bit offset: dropping one bit of the first byte leaves
  // 1101011, whose low five bits are 01011.
  EXPECT_EQ(load_bits_le(BitBytes(b, 3), 5, 1).bits, 0b01011u);
  // Crosses a byte: the high nibble 1101 of the first byte becomes the low end, with all of the
  // second byte above it.
  EXPECT_EQ(load_bits_le(BitBytes(b, 3), 12, 4).bits, 0b001111001101u);
  // Covers bits 9 to 23. The reads of 3, 8 and 4 bits use up all 15, and the middle one joins the
  // high nibble of byte 1 with the low nibble of byte 2.
  FastBitReader r = fast_bit_reader_new(BitBytes(b, 3), 9, 15);
  EXPECT_EQ(r.read(3), 0b110u);
  EXPECT_EQ(r.read(8), 0b00010011u);
  EXPECT_EQ(r.read(4), 0b1000u);
  EXPECT_EQ(r.bits_left, 0u);
}

}  // namespace
}  // namespace vexil::arrow
