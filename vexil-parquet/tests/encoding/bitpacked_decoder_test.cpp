/*
 * Exercises the bitpacked block decoder in two halves: which width, length and buffer combinations
 * creation accepts, and how the stepping calls hand out values. The stepping test packs or fills a
 * buffer, creates a decoder and calls it until it reports the end. Each step returns a count, or
 * an empty optional once the declared length is used up.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vexil-parquet/parquet/encoding/bitpacked/decoder.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(BitpackedDecoderTest, CreateChecksWidthAndLength) {
  Bytes three(3), four(4);
  // Ten values at 3 bits are 30 bits, which round up to 4 bytes, so three bytes fail and four
  // pass.
  auto r = BitpackedDecoder<uint32_t>::create(three, 3, 10);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(),
            "File out of specification: Unpacking 10 items with a number of bits 3 requires at "
            "least 4 bytes.");
  EXPECT_TRUE(BitpackedDecoder<uint32_t>::create(four, 3, 10).has_value());
  r = BitpackedDecoder<uint32_t>::create({}, 0, 0);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "File out of specification: Bitpacking requires num_bits > 0");
  auto any = BitpackedDecoder<uint64_t>::create_any_width({}, 0, 0);
  ASSERT_TRUE(any.has_value());
  EXPECT_EQ(any->block_bytes(), 1u);
  // Widths above the element are refused before any step could reach the kernels' stop.
  Bytes many(1000);
  EXPECT_FALSE(BitpackedDecoder<uint16_t>::create(many, 17, 1).has_value());
  EXPECT_FALSE(BitpackedDecoder<uint32_t>::create(many, 33, 1).has_value());
  EXPECT_FALSE(BitpackedDecoder<uint64_t>::create(many, 65, 1).has_value());
  EXPECT_TRUE(BitpackedDecoder<uint64_t>::create(many, 64, 1).has_value());
  // A length near 2^64 does not wrap the size check.
  EXPECT_FALSE(BitpackedDecoder<uint32_t>::create(many, 32, uint64_t(1) << 62).has_value());
}

TEST(BitpackedDecoderTest, FullBlocksThenTail) {
  // 32-bit values, width 3, 40 values in exactly 15 bytes.
  Bytes bytes(15);
  // Packs LSB first: bit j of value i lands at stream bit i * 3 + j.
  for (size_t i = 0; i < 40; ++i) {
    uint32_t v = uint32_t(i % 8);
    for (size_t j = 0; j < 3; ++j) {
      if ((v >> j) & 1) bytes[(i * 3 + j) / 8] |= uint8_t(1u << ((i * 3 + j) % 8));
    }
  }
  auto dec = BitpackedDecoder<uint32_t>::create(bytes, 3, 40).value();
  uint32_t block[32];
  auto n = dec.next_full_or_tail(block);
  ASSERT_EQ(n, 32u);
  for (size_t i = 0; i < 32; ++i) EXPECT_EQ(block[i], i % 8);
  // The first block took 32 * 3 / 8 = 12 bytes, and the last 3 bytes hold the other 8 values.
  n = dec.next_full_or_tail(block);
  ASSERT_EQ(n, 8u);
  for (size_t i = 0; i < 8; ++i) EXPECT_EQ(block[i], (32 + i) % 8);
  // The buffer still held the first block, so these zeros show that the tail step clears the
  // unused slots.
  for (size_t i = 8; i < 32; ++i) EXPECT_EQ(block[i], 0u);
  EXPECT_FALSE(dec.next_full_or_tail(block).has_value());

  // 64-bit values, width 5, 100 values in 63 bytes: 64, then 36 from a 23-byte chunk.
  Bytes b63(63, 0xFF);
  auto d64 = BitpackedDecoder<uint64_t>::create(b63, 5, 100).value();
  uint64_t b[64];
  EXPECT_EQ(d64.next_block(b), 64u);
  EXPECT_EQ(d64.next_block(b), 36u);
  for (size_t i = 0; i < 36; ++i) EXPECT_EQ(b[i], 31u);
  EXPECT_FALSE(d64.next_block(b).has_value());
  EXPECT_EQ(d64.length(), 0u);

  // Ten values over 100 bytes: one step, then nothing although bytes remain.
  Bytes b100(100);
  // A full 32-value step at width 7 takes 28 bytes, so the length of 10 ends the decoding, not the
  // buffer.
  auto d10 = BitpackedDecoder<uint32_t>::create(b100, 7, 10).value();
  EXPECT_EQ(d10.next_block(block), 10u);
  EXPECT_FALSE(d10.next_block(block).has_value());
  auto d0 = BitpackedDecoder<uint32_t>::create(b100, 7, 0).value();
  EXPECT_FALSE(d0.next_full_or_tail(block).has_value());
}

}  // namespace
}  // namespace vexil::parquet
