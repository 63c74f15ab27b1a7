/*
 * Checks the delta bitpacked encoder by its exact bytes and by decoding its output again. The
 * streams here use blocks of 256 deltas: a header with block size, miniblock count, value count
 * and first value, then per block a smallest delta, the bit widths and the packed remainders. The
 * fixed cases pin down sizes, padding, wrapping deltas and how narrower types, offsets and
 * validity bitmaps feed in. The random sequences then run with 1, 2 and 4 miniblocks per block.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/decoder.h"
#include "vexil-parquet/parquet/encoding/delta_bitpacked/encoder.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode_i64(const std::vector<int64_t>& values, size_t minis = 1) {
  Bytes out;
  delta_bitpacked_encode(std::span<const int64_t>(values), out, minis);
  return out;
}

// Also requires an empty rest, so a stream with stray bytes behind the last block fails even when
// its values are right.
std::vector<int64_t> decode(const Bytes& bytes) {
  auto dec = DeltaBitpackedDecoder::try_new(bytes);
  EXPECT_TRUE(dec.has_value());
  auto values = dec->collect_all();
  EXPECT_TRUE(values.has_value());
  EXPECT_TRUE(dec->rest().empty());
  return *values;
}

// Clamped to the stream's size, so a stream that is too short gives a failed comparison and not a
// read past its end.
Bytes prefix(const Bytes& b, size_t n) {
  return Bytes(b.begin(), b.begin() + std::min(n, b.size()));
}

std::vector<int64_t> iota(size_t n, int64_t step = 1) {
  std::vector<int64_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = int64_t(i) * step;
  return v;
}

TEST(DeltaEncoder, BytesOfTheEdgeCases) {
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  struct Case {
    std::string name;
    std::vector<int64_t> values;
    Bytes head;   // the stream's first bytes
    size_t size;  // the whole stream's length
  };
  // Each head starts with 0x80 0x02, the varint for 256, then one miniblock, the value count and
  // the zigzag first value: 7 becomes 14, or 0x0E. In 10, 7, 12 the deltas are -3 and 5, so the
  // minimum is stored as 5 and the remainders 0 and 8 need width 4, which makes a body of 256 * 4
  // / 8 = 128 bytes. From the Int64 minimum to the maximum the delta wraps to -1, stored as 1, so
  // width 0 is enough.
  const std::vector<Case> cases = {
      {"empty", {}, {0x80, 0x02, 0x01, 0x00, 0x00}, 5},
      {"single 7", {7}, {0x80, 0x02, 0x01, 0x01, 0x0E}, 5},
      {"1 to 5: width 0, no body", {1, 2, 3, 4, 5}, {0x80, 0x02, 0x01, 0x05, 0x02, 0x02, 0x00}, 7},
      {"10, 7, 12: width 4 body",
       {10, 7, 12},
       {0x80, 0x02, 0x01, 0x03, 0x14, 0x05, 0x04, 0x80},
       7 + 128},
      {"257 values: one block", iota(257), {0x80, 0x02, 0x01, 0x81, 0x02, 0x00, 0x02, 0x00}, 8},
      {"258 values: a second block of one delta",
       iota(258),
       {0x80, 0x02, 0x01, 0x82, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00},
       10},
      {"Int64 minimum then maximum",
       {kMin, kMax},
       {0x80, 0x02, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x01,
        0x00},
       16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes out = encode_i64(c.values);
    EXPECT_EQ(prefix(out, c.head.size()), c.head);
    EXPECT_EQ(out.size(), c.size);
    EXPECT_EQ(decode(out), c.values);
  }
}

TEST(DeltaEncoder, BlockShapes) {
  // 10, 7, 12: reduced deltas 0 and 8 at width 4, the rest of the first block's slots zero.
  Bytes out = encode_i64({10, 7, 12});
  // Value 0 fills the low four bits and 8 the high four, giving 0x80.
  EXPECT_EQ(out[7], 0x80);
  for (size_t i = 8; i < out.size(); ++i) ASSERT_EQ(out[i], 0) << i;

  // 259 values whose last two deltas differ: a second block with a full 256-slot body.
  std::vector<int64_t> v = iota(258);
  // The last two deltas are 1 and 5, and they fall behind the 256 that fill the first block.
  v.push_back(257 + 5);
  out = encode_i64(v);
  // header 6 bytes, first block 2 bytes (min delta 1, width 0), second block: min delta 1 (zigzag
  // 02), width 3 (reduced deltas 0 and 4), 32 x 3 body bytes.
  ASSERT_EQ(out.size(), 6u + 2 + 2 + 96);
  EXPECT_EQ(out[8], 0x02);
  EXPECT_EQ(out[9], 0x03);
  EXPECT_EQ(decode(out), v);

  // Deltas 2^63 or more apart: width 64, 2048 body bytes.
  out = encode_i64({0, std::numeric_limits<int64_t>::max(), -1});
  ASSERT_EQ(out.size(), 5u + 10 + 1 + 2048);
  // The width byte follows a 5-byte header and a 10-byte smallest delta, the zigzag form of the
  // Int64 minimum.
  EXPECT_EQ(out[15], 64);
}

TEST(DeltaEncoder, PaddingOfAPartialLastMiniblockIsZero) {
  // A full first block of wide deltas, then a last block of three: deltas 1, 2, 1 reduce to 0, 1, 0 at
  // width 1, and the 253 slots after them hold zeros, not what the first block left there.
  for (size_t minis : {size_t(1), size_t(4)}) {
    SCOPED_TRACE(minis);
    std::vector<int64_t> v{0};
    // Alternates deltas of 0 and 1000003, which need width 20 and leave large remainders in the
    // first block.
    for (int64_t i = 0; i < 256; ++i) v.push_back(v.back() + (i % 2 ? 1000003 : 0));
    for (int64_t d : {1, 2, 1}) v.push_back(v.back() + d);
    const Bytes out = encode_i64(v, minis);
    // The three deltas fit into the first miniblock, so the stream ends with that one body: 32
    // bytes with one miniblock per block, 8 bytes with four.
    const size_t body = 256 / minis / 8;
    Bytes want(body, 0);
    // The remainders 0, 1, 0 at width 1 set only bit 1.
    want[0] = 0x02;
    EXPECT_EQ(Bytes(out.end() - body, out.end()), want);
    EXPECT_EQ(decode(out), v);
  }
}

TEST(DeltaEncoder, MembersWidenBySignedness) {
  Bytes out;
  const uint8_t u8[] = {255};
  delta_bitpacked_encode(std::span<const uint8_t>(u8), out, 1);
  // 255 stays positive and zigzags to 510, the two bytes 0xFE 0x03; read as signed it would be -1
  // and take a single byte, as in the next case.
  EXPECT_EQ(out, (Bytes{0x80, 0x02, 0x01, 0x01, 0xFE, 0x03}));
  out.clear();
  const int8_t i8[] = {-1};
  delta_bitpacked_encode(std::span<const int8_t>(i8), out, 1);
  EXPECT_EQ(out, (Bytes{0x80, 0x02, 0x01, 0x01, 0x01}));

  // Lengths 3, 3, 3 from offsets, appended behind existing bytes.
  out = {0xAA};
  const int64_t offsets[] = {0, 3, 6, 9};
  delta_bitpacked_encode_lengths(offsets, nullptr, out, 1);
  // Equal lengths give a smallest delta of 0 and width 0, so no body follows; 0x06 is the first
  // length, 3, in zigzag form.
  EXPECT_EQ(out, (Bytes{0xAA, 0x80, 0x02, 0x01, 0x03, 0x06, 0x00, 0x00}));

  // Only the valid values count: [5, null, 7, null] encodes as [5, 7].
  arrow::EditableBitmap bits;
  for (bool b : {true, false, true, false}) bits.push(b);
  const arrow::Bitmap validity = std::move(bits).freeze();
  const int32_t i32[] = {5, 99, 7, -99};
  out.clear();
  delta_bitpacked_encode_valid(std::span<const int32_t>(i32), &validity, out, 1);
  EXPECT_EQ(decode(out), (std::vector<int64_t>{5, 7}));
  // The header's value count is that of the valid values, 2, and not the array length of 4.
  EXPECT_EQ(out[3], 2);
  // The lengths are 4, 0, 6 and 2, and the bitmap keeps the first and third.
  const int64_t lens[] = {0, 4, 4, 10, 12};
  out.clear();
  delta_bitpacked_encode_lengths(lens, &validity, out, 1);
  EXPECT_EQ(decode(out), (std::vector<int64_t>{4, 6}));
}

TEST(DeltaEncoder, ThreeMiniblocksStopBeforeWriting) {
  Bytes out = {1, 2};
  const int64_t v[] = {1};
  EXPECT_PANIC("assertion failed: [1, 2, 4].contains(&num_miniblocks_per_block)",
               delta_bitpacked_encode(std::span<const int64_t>(v), out, 3));
  EXPECT_EQ(out, (Bytes{1, 2}));
}

TEST(DeltaEncoder, RandomSequencesRoundTrip) {
  std::mt19937_64 rng(62);
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  for (int round = 0; round < 300; ++round) {
    const size_t n = rng() % 1200;
    const int width = int(rng() % 65);
    std::vector<int64_t> v(n);
    int64_t x = int64_t(rng());
    for (size_t i = 0; i < n; ++i) {
      // Mixes repeats, jumps to the Int64 limits and steps of up to the round's width, so widths
      // differ between blocks of one stream.
      switch (rng() % 5) {
        case 0:
          break;  // a run
        case 1:
          x = (rng() & 1) ? kMin : kMax;
          break;
        default: {
          // Width 64 gets its own mask because a shift by 64 is undefined; the sum is unsigned so
          // that it may wrap.
          const uint64_t mask = width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
          x = int64_t(uint64_t(x) + (rng() & mask));
        }
      }
      v[i] = x;
    }
    for (size_t minis : {1, 2, 4}) {
      SCOPED_TRACE(testing::Message()
                   << "round " << round << " n " << n << " miniblocks " << minis);
      ASSERT_EQ(decode(encode_i64(v, minis)), v);
    }
  }
}

}  // namespace
}  // namespace vexil::parquet
