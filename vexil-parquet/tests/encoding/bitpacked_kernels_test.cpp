/*
 * Compares the block pack and unpack kernels with slow bit-by-bit versions of the same layout.
 * Unpacking is checked on random and all-ones bytes at widths from 0 up to the word size. Packing
 * is checked against the reference bytes and then unpacked again, so the two directions also have
 * to agree with each other. Fixed byte examples, width zero and the panics on bad widths or short
 * buffers follow. Random data comes from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "vexil-parquet/parquet/encoding/bitpacked/kernels.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

// Plain bit-by-bit reference: value i is bits i*w .. i*w+w-1 of the byte stream, LSB first.
template <class T>
std::vector<T> reference_unpack(const std::vector<uint8_t>& bytes, size_t w) {
  // A block holds as many values as the word has bits, so at width w it fills exactly w * W / 8
  // bytes with no partial byte.
  constexpr size_t W = sizeof(T) * 8;
  std::vector<T> out(W, 0);
  for (size_t i = 0; i < W; ++i) {
    uint64_t v = 0;
    for (size_t j = 0; j < w; ++j) {
      size_t k = i * w + j;
      if ((bytes[k / 8] >> (k % 8)) & 1) v |= uint64_t(1) << j;
    }
    // At most w bits are set and w does not exceed W, so the narrowing loses nothing.
    out[i] = T(v);
  }
  return out;
}

template <class T>
std::vector<uint8_t> reference_pack(const std::vector<T>& values, size_t w) {
  std::vector<uint8_t> out(values.size() * w / 8, 0);
  for (size_t i = 0; i < values.size(); ++i) {
    for (size_t j = 0; j < w; ++j) {
      // Bits of a value above w are dropped here, so callers that compare a round trip must pass
      // values that fit the width.
      if ((uint64_t(values[i]) >> j) & 1) out[(i * w + j) / 8] |= uint8_t(1u << ((i * w + j) % 8));
    }
  }
  return out;
}

template <class T>
void unpack_any(std::span<const uint8_t> in, T (&out)[sizeof(T) * 8], size_t w) {
  // Picks the kernel by word size at compile time, so that the templated checks can be written
  // once; a size other than 2 or 4 goes to the 64-bit kernel.
  if constexpr (sizeof(T) == 2) {
    unpack16(in, out, w);
  } else if constexpr (sizeof(T) == 4) {
    unpack32(in, out, w);
  } else {
    unpack64(in, out, w);
  }
}

template <class T>
void check_every_width() {
  constexpr size_t W = sizeof(T) * 8;
  std::mt19937_64 rng(42);
  for (size_t w = 0; w <= W; ++w) {
    SCOPED_TRACE(testing::Message() << "word bits " << W << " width " << w << " seed 42");
    for (int round = 0; round < 4; ++round) {
      // Random bytes plus trailing noise that must be ignored.
      std::vector<uint8_t> bytes(w * W / 8 + 7);
      // The last round sets all bits, so a missing mask or a wrong shift shows up as a value other
      // than 2^w - 1.
      for (auto& b : bytes) b = uint8_t(round == 3 ? 0xFF : rng());
      T out[W];
      // The fill makes a slot that the kernel leaves unwritten differ from the reference, above
      // all at width 0, where zeros are expected.
      std::memset(out, 0xAB, sizeof out);
      unpack_any<T>(bytes, out, w);
      auto expected = reference_unpack<T>(bytes, w);
      for (size_t i = 0; i < W; ++i) ASSERT_EQ(out[i], expected[i]) << "value " << i;
      if (round == 3 && w > 0) {
        // The full width is handled apart because shifting a 64-bit one by 64 is undefined.
        T all = w == W ? T(~T(0)) : T((uint64_t(1) << w) - 1);
        for (size_t i = 0; i < W; ++i) ASSERT_EQ(out[i], all);
      }
      // Exact-length input gives the same block.
      std::vector<uint8_t> exact(bytes.begin(), bytes.begin() + w * W / 8);
      T out2[W];
      unpack_any<T>(exact, out2, w);
      ASSERT_EQ(0, std::memcmp(out, out2, sizeof out));
    }
  }
}

TEST(BitpackedKernelsTest, Unpack16MatchesReferenceAtEveryWidth) { check_every_width<uint16_t>(); }
TEST(BitpackedKernelsTest, Unpack32MatchesReferenceAtEveryWidth) { check_every_width<uint32_t>(); }
TEST(BitpackedKernelsTest, Unpack64MatchesReferenceAtEveryWidth) { check_every_width<uint64_t>(); }

template <class T>
void check_pack_round_trip() {
  constexpr size_t W = sizeof(T) * 8;
  std::mt19937_64 rng(7);
  // Starts at 1, since a width of 0 could not give the random values back.
  for (size_t w = 1; w <= W; ++w) {
    SCOPED_TRACE(testing::Message() << "word bits " << W << " width " << w << " seed 7");
    T in[W];
    std::vector<T> values(W);
    for (size_t i = 0; i < W; ++i) {
      // Masks each value to w bits so that the final comparison with the unpacked block can hold.
      values[i] = in[i] = w == W ? T(rng()) : T(rng() & ((uint64_t(1) << w) - 1));
    }
    // The output is never read: a buffer full of 0xAA gets the same bytes, and the tail survives.
    std::vector<uint8_t> out(w * W / 8 + 5, 0xAA);
    if constexpr (W == 32) {
      pack_block_u32(in, out, w);
    } else {
      pack_block_u64(in, out, w);
    }
    auto expected = reference_pack(values, w);
    ASSERT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 5), expected);
    for (size_t i = out.size() - 5; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAA);
    T back[W];
    unpack_any<T>(out, back, w);
    ASSERT_EQ(0, std::memcmp(in, back, sizeof in));
  }
}

TEST(BitpackedKernelsTest, Pack32RoundTripsAtEveryWidth) { check_pack_round_trip<uint32_t>(); }
TEST(BitpackedKernelsTest, Pack64RoundTripsAtEveryWidth) { check_pack_round_trip<uint64_t>(); }

TEST(BitpackedKernelsTest, WorkedExamples) {
  // 0..7 at width 3 packs into 0x88 0xC6 0xFA; a block of 64 repeats those bytes eight times.
  uint64_t in[64];
  // By hand: 1 sets bit 3 and 2 sets bit 7, giving 0x88; 3 sets bits 9 and 10, 4 sets bit 14 and 5
  // sets bits 15 and 17, giving 0xC6 for the second byte.
  for (size_t i = 0; i < 64; ++i) in[i] = i % 8;
  std::vector<uint8_t> out(24);
  pack_block_u64(in, out, 3);
  for (size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(out[3 * k], 0x88);
    EXPECT_EQ(out[3 * k + 1], 0xC6);
    EXPECT_EQ(out[3 * k + 2], 0xFA);
  }
  const std::vector<uint8_t> six = {0x88, 0xC6, 0xFA, 0x88, 0xC6, 0xFA};
  uint16_t o16[16];
  unpack16(six, o16, 3);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(o16[i], i % 8);
  // Width 8 of 16-bit words is one byte per value.
  std::vector<uint8_t> bytes(16);
  // Values from 200 to 215 have the top bit of the byte set, so widening with sign extension would
  // fail the comparison.
  for (size_t i = 0; i < 16; ++i) bytes[i] = uint8_t(200 + i);
  unpack16(bytes, o16, 8);
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(o16[i], 200 + i);
}

TEST(BitpackedKernelsTest, WidthZeroAndCallerErrors) {
  uint32_t o32[32];
  std::memset(o32, 0xFF, sizeof o32);
  unpack32({}, o32, 0);
  for (uint32_t v : o32) EXPECT_EQ(v, 0u);
  uint64_t in[64] = {};
  std::vector<uint8_t> five(5, 0x11);
  // At width 0 the whole output is zeroed, unlike the nonzero widths above, where bytes past the
  // block keep their content.
  pack_block_u64(in, five, 0);
  EXPECT_EQ(five, std::vector<uint8_t>(5, 0));
  pack_block_u64(in, {}, 0);

  uint64_t o64[64];
  // Width 13 needs 13 * 8 = 104 bytes, so 103 is the longest input that must be refused.
  std::vector<uint8_t> short_in(13 * 8 - 1);
  EXPECT_PANIC("assertion failed: input.len() >= NUM_BITS * 8", unpack64(short_in, o64, 13));
  // The buffer is too short for width 65 as well, yet the panic must name the width.
  EXPECT_PANIC("invalid num_bits 65", unpack64(short_in, o64, 65));
  EXPECT_PANIC("invalid num_bits 33", unpack32(short_in, o32, 33));
  uint16_t o16[16];
  EXPECT_PANIC("invalid num_bits 17", unpack16(short_in, o16, 17));
  EXPECT_PANIC("assertion failed: input.len() >= NUM_BITS * 2", unpack16({}, o16, 8));
  std::vector<uint8_t> short_out(3 * 8 - 1);
  EXPECT_PANIC("assertion failed: output.len() >= NUM_BITS * 8", pack_block_u64(in, short_out, 3));
  EXPECT_PANIC("internal error: entered unreachable code: invalid num_bits 65",
               pack_block_u64(in, short_out, 65));
}

}  // namespace
}  // namespace vexil::parquet
