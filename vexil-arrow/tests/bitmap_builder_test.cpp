/// BitmapBuilder and EditableBitmap appends against a plain bit-vector reference, and stream packing.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/from_iter.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

std::vector<bool> bits_of(const Bitmap& b) {
  std::vector<bool> out;
  for (uint64_t i = 0; i < b.len(); ++i) out.push_back(b.get_bit(i));
  return out;
}

// One random sequence of appends applied to both writers and to a std::vector<bool> reference.
TEST(BitmapWriters, RandomAppendSequencesMatchReference) {
  std::mt19937 rng(1234);
  std::vector<uint8_t> source(64);
  for (auto& b : source) b = static_cast<uint8_t>(rng());
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(::testing::Message() << "round " << round);
    // The capacity, 0 to 99, is often less than what gets appended, so the builder has to grow.
    BitmapBuilder builder = BitmapBuilder::with_capacity(rng() % 100);
    EditableBitmap editable;
    std::vector<bool> want;
    for (int step = 0; step < 12; ++step) {
      switch (rng() % 4) {
        case 0: {
          bool v = rng() & 1;
          builder.push(v);
          editable.push(v);
          want.push_back(v);
          break;
        }
        case 1: {
          uint64_t n = rng() % 150;
          bool v = rng() & 1;
          builder.extend_constant(n, v);
          editable.extend_constant(n, v);
          want.insert(want.end(), n, v);
          break;
        }
        // Draws 2 and 3 both land here, so about half the steps append slices.
        default: {
          // Offsets up to 70 can start beyond the first 64-bit word. off + len is at most 512, so
          // a slice may reach the final source bit; lengths over 300 are then reduced.
          uint64_t off = rng() % 71;
          uint64_t len = rng() % (8 * source.size() - off + 1);
          if (len > 300) len %= 300;
          // The span ends at the range's last byte, so reading past it would be caught.
          BitBytes bytes(source.data(), static_cast<size_t>((off + len + 7) / 8));
          builder.extend_from_slice(bytes, off, len);
          editable.extend_from_slice(bytes, off, len);
          // Bits are numbered from the low end of a byte: bit 10 is bit 2 of byte 1.
          for (uint64_t i = 0; i < len; ++i) want.push_back((source[(off + i) / 8] >> ((off + i) % 8)) & 1);
          break;
        }
      }
      ASSERT_EQ(builder.len(), want.size());
      ASSERT_EQ(editable.len(), want.size());
    }
    uint64_t unset = static_cast<uint64_t>(std::count(want.begin(), want.end(), false));
    // Read before the freeze below moves editable away. The builder has to deliver the same count
    // already cached.
    ASSERT_EQ(editable.unset_count(), unset);
    Bitmap frozen = std::move(builder).freeze();
    ASSERT_EQ(frozen.cached_unset_count(), static_cast<int64_t>(unset));
    ASSERT_EQ(bits_of(frozen), want);
    ASSERT_EQ(bits_of(std::move(editable).freeze()), want);
  }
}

TEST(BitmapBuilder, FreezeAndIntoValidityEdges) {
  Bitmap empty = BitmapBuilder().freeze();
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.cached_unset_count(), 0);
  EXPECT_FALSE(BitmapBuilder().into_validity().has_value());

  // 64 set bits fill a word and hold no null, so no validity results; next, a single null in bit
  // 63 is enough to get one.
  BitmapBuilder all;
  for (int i = 0; i < 64; ++i) all.push(true);
  EXPECT_FALSE(std::move(all).into_validity().has_value());
  BitmapBuilder one_null;
  for (int i = 0; i < 63; ++i) one_null.push(true);
  one_null.push(false);
  auto v = std::move(one_null).into_validity();
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->len(), 64u);
  EXPECT_EQ(v->cached_unset_count(), 1);

  // A constant run that ends exactly at a word boundary leaves the staging word empty.
  BitmapBuilder b;
  b.extend_constant(1, true);
  b.extend_constant(63, true);
  // These five bits open a second word: 1 + 63 + 5 = 69 bits, hence 16 bytes of storage, with the
  // top three bits of byte 8 past the length.
  b.extend_constant(5, false);
  Bitmap f = std::move(b).freeze();
  EXPECT_EQ(f.storage()->byte_len(), 16u);
  EXPECT_EQ(f.storage()->data()[8], 0);  // bits past the length are 0
  EXPECT_EQ(f.unset_bits(), 5u);

  uint8_t two[2] = {0, 0};
  BitmapBuilder c;
  // The range needs 9 + 8 = 17 bits and two bytes hold 16.
  EXPECT_PANIC("assertion failed: 8 * slice.len() >= offset + length", c.extend_from_slice(BitBytes(two, 2), 9, 8));
}

TEST(EditableBitmap, UnalignedMergeAndEdits) {
  uint8_t src[3] = {0b10110101, 0b01100011, 0b11111111};
  EditableBitmap e;
  // One leading bit shifts the source by one, so source byte i is split over destination bytes i
  // and i + 1. Byte 1 becomes 00000001 | 11000110 = 11000111.
  e.extend_unset(1);
  e.extend_from_slice(BitBytes(src, 2), 0, 16);  // unaligned destination, aligned source
  ASSERT_EQ(e.len(), 17u);
  EXPECT_EQ(e.bytes().size(), 3u);
  EXPECT_EQ(e.bytes()[0], static_cast<uint8_t>(src[0] << 1));
  EXPECT_EQ(e.bytes()[1], static_cast<uint8_t>((src[0] >> 7) | (src[1] << 1)));
  EXPECT_EQ(e.bytes()[2] & 1, src[1] >> 7);
  e.set(0, true);
  EXPECT_TRUE(e.get(0));
  EXPECT_PANIC("assertion failed: index < self.len()", e.set(17, true));

  // 70 bits spill six into a second word, and bit 69 is the last of them, so a loop stopping at
  // whole words would miss it.
  EditableBitmap a = EditableBitmap::filled(70, false);
  EditableBitmap b = EditableBitmap::filled(70, false);
  b.set(69, true);
  EXPECT_FALSE(editable_bitmap_intersects(a, b));
  a.or_assign(b);
  EXPECT_TRUE(a.get(69));
  EXPECT_TRUE(editable_bitmap_intersects(a, b));
  EXPECT_PANIC("assertion `left == right` failed", a.or_assign(EditableBitmap::filled(3, true)));

  EXPECT_ENGINE_ERROR(InvalidOperation, "The length of the bitmap (9) must be `<=` to the number of bytes times 8 (8)",
                      EditableBitmap::from_bytes(Vec<uint8_t>{1}, 9));
}

TEST(BitmapFromIter, TrustedAndUntrustedStreamsPackAlike) {
  for (uint64_t n : {0u, 1u, 7u, 8u, 63u, 64u, 65u, 130u, 1000u}) {
    std::vector<bool> want(n);
    for (uint64_t i = 0; i < n; ++i) want[i] = (i * 7 + i / 3) % 5 < 2;
    Bitmap t = bitmap_from_trusted_len_iter(n, [&](uint64_t i) { return want[i]; });
    // Storage is rounded up to bytes, not words: 65 bits take 9.
    EXPECT_EQ(t.storage()->byte_len(), (n + 7) / 8);
    // The count is left unknown, except for an empty bitmap, where it is 0.
    EXPECT_EQ(t.cached_unset_count(), n == 0 ? 0 : Bitmap::kUnknown);
    EXPECT_EQ(bits_of(t), want);
    uint64_t i = 0;
    Bitmap u = bitmap_from_iter([&]() -> std::optional<bool> {
      if (i == n) return std::nullopt;
      return want[i++];
    });
    EXPECT_EQ(bits_of(u), want);
    // With a multiple of 8 there is no partly used byte, and index n / 8 would lie past the
    // storage.
    if (n % 8 != 0) {
      EXPECT_EQ(t.storage()->data()[n / 8] >> (n % 8), 0);
    }  // high bits of the last byte stay 0
  }
}

}  // namespace
}  // namespace vexil::arrow
