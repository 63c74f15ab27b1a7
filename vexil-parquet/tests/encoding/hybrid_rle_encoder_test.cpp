/// Tests of the hybrid RLE / bit-packing writer: the worked byte examples, the run choice against a
/// reader round trip, and the key, level and boolean forms.
#include "vexil-parquet/parquet/encoding/hybrid_rle/encoder.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-parquet/parquet/encoding/bitpacked/encode.h"
#include "vexil-parquet/parquet/encoding/bitpacked/kernels.h"
#include "vexil-parquet/parquet/encoding/hybrid_rle/reader.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(const std::vector<uint32_t>& values, uint32_t width) {
  Bytes out;
  hybrid_rle_encode_u32(out, values, width);
  return out;
}

// The helpers give streams as value lists, so a case such as concat({1, 2, 3}, repeat(5, 9)) reads
// as literals followed by a run of equal values.
std::vector<uint32_t> repeat(uint32_t v, size_t n) { return std::vector<uint32_t>(n, v); }
std::vector<uint32_t> concat(std::vector<uint32_t> a, const std::vector<uint32_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Bit i of the bitmap is the i-th bool pushed. The editable bitmap is moved into freeze(), so it
// is not touched afterwards.
arrow::Bitmap bitmap_of(const std::vector<bool>& bits) {
  arrow::EditableBitmap b = arrow::EditableBitmap::with_capacity(bits.size());
  for (bool x : bits) b.push(x);
  return std::move(b).freeze();
}

TEST(HybridRleEncoderTest, WorkedExamples) {
  struct Case {
    const char* name;
    std::vector<uint32_t> values;
    uint32_t width;
    Bytes bytes;
  };
  std::vector<uint32_t> pattern;
  for (int i = 0; i < 10; ++i) pattern.insert(pattern.end(), {1, 2, 3, 4});
  // A literal header is groups * 2 + 1 and a run header is length * 2. {1, 2, 3} then nine 5s:
  // five 5s fill the first group of eight, and the four left are too few for a run, so two literal
  // groups follow header 0x05. With fourteen 5s nine are left, enough for a run: 0x12, 0x05. Runs
  // store the value in whole bytes, low byte first, so 0x1234 at width 13 takes 0x34, 0x12.
  const Case cases[] = {
      {"empty", {}, 3, {}},
      {"literal", {1, 2, 3, 4, 5}, 3, {0x03, 0xD1, 0x58, 0x00}},
      {"eight stay literal", repeat(7, 8), 3, {0x03, 0xFF, 0xFF, 0xFF}},
      {"nine", repeat(7, 9), 3, {0x12, 0x07}},
      {"twenty", repeat(7, 20), 3, {0x28, 0x07}},
      {"nine zeros", repeat(0, 9), 3, {0x12, 0x00}},
      {"head joins literal", concat({1, 2, 3}, repeat(5, 9)), 3, {0x05, 0xD1, 0xDA, 0xB6, 0x6D, 0x0B, 0x00}},
      {"literal then run", concat({1, 2, 3}, repeat(5, 14)), 3, {0x03, 0xD1, 0xDA, 0xB6, 0x12, 0x05}},
      {"wide value", repeat(0x1234, 20), 13, {0x28, 0x34, 0x12}},
      {"width 0 literal", repeat(0, 5), 0, {0x03}},
      {"width 0 run", repeat(0, 20), 0, {0x28}},
      {"width 1 run", repeat(1, 300), 1, {0xD8, 0x04, 0x01}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encode(c.values, c.width), c.bytes);
  }
  // Forty literal values then twelve 6s: 5 groups (one whole block, then 8 values), then the run.
  const Bytes p = encode(concat(pattern, repeat(6, 12)), 3);
  // Forty values of 3 bits fill 15 bytes after the one header byte, 0x0B = 5 * 2 + 1. Forty is a
  // multiple of eight, so no 6 is drawn into the literal part and the run keeps all twelve: 0x18 =
  // 12 * 2.
  ASSERT_EQ(p.size(), 1u + 15u + 2u);
  EXPECT_EQ(p[0], 0x0B);
  EXPECT_EQ((Bytes{p[16], p[17]}), (Bytes{0x18, 0x06}));
}

TEST(HybridRleEncoderTest, FullLiteralBufferSplitsTheRun) {
  // Neighbours always differ, so no run can form, and 8193 is one value more than a single literal
  // run takes here.
  std::vector<uint32_t> alt(8193);
  for (size_t i = 0; i < alt.size(); ++i) alt[i] = uint32_t(i % 2);
  const Bytes b = encode(alt, 1);
  ASSERT_EQ(b.size(), 1028u);
  // 0x81, 0x10 decodes to 1 + (16 << 7) = 2049 = 1024 * 2 + 1: 1024 groups, or 8192 values in 1024
  // bytes at width 1. The last value, a 0, gets its own header 0x03 and a padded byte.
  EXPECT_EQ((Bytes{b[0], b[1]}), (Bytes{0x81, 0x10}));
  for (size_t i = 2; i < 1026; ++i) ASSERT_EQ(b[i], 0xAA) << i;
  EXPECT_EQ((Bytes{b[1026], b[1027]}), (Bytes{0x03, 0x00}));
}

TEST(HybridRleEncoderTest, RandomStreamsReadBack) {
  std::mt19937_64 rng(20240611);
  SCOPED_TRACE("seed 20240611");
  for (int iter = 0; iter < 200; ++iter) {
    const uint32_t width = uint32_t(rng() % 33);
    // Width 0 gives mask 0, so such streams hold only zeros.
    const uint64_t mask = width == 32 ? 0xFFFFFFFFull : (uint64_t(1) << width) - 1;
    std::vector<uint32_t> values;
    const size_t runs = 1 + rng() % 40;
    for (size_t r = 0; r < runs; ++r) {
      // The first run and each seventh after it may reach 8999 values, beyond the 8192 of one
      // literal run. The others stay below 20, on both sides of the nine equal values that start a
      // repeated run; a length of 0 adds nothing.
      const size_t len = rng() % (r % 7 == 0 ? 9000 : 20);
      const bool same = rng() % 2;
      const uint32_t v = uint32_t(rng() & mask);
      for (size_t i = 0; i < len; ++i) values.push_back(same ? v : uint32_t(rng() & mask));
    }
    SCOPED_TRACE(::testing::Message() << "iteration " << iter << " width " << width << " n " << values.size());
    const Bytes b = encode(values, width);
    // The reader is told the value count because the last literal group is padded to eight, and
    // the bytes alone cannot tell padding from values.
    ASSERT_OK_AND_ASSIGN(HybridRleReader reader, to_engine_result(HybridRleReader::try_new(b, width, values.size())));
    std::vector<uint32_t> got(values.size());
    ASSERT_OK(to_engine_result(reader.gather(got)));
    ASSERT_EQ(got, values);
    // push_repeated gives the same bytes as pushing one by one.
    Bytes bulk;
    HybridRleEncoder enc(bulk, width);
    for (size_t i = 0; i < values.size();) {
      size_t j = i;
      while (j < values.size() && values[j] == values[i]) ++j;
      enc.push_repeated(values[i], j - i);
      i = j;
    }
    // The length of a last run and the padding of a last group are settled only at the end of the
    // input, so the bytes are compared after finish().
    enc.finish();
    ASSERT_EQ(bulk, b);
  }
}

TEST(HybridRleEncoderTest, KeysAndBooleans) {
  // Keys at the set validity bits only; wide keys keep their low 32 bits.
  const std::vector<uint64_t> keys = {0, 99, 2, 2};
  const arrow::Bitmap valid = bitmap_of({true, false, true, true});
  Bytes k;
  // The 99 sits at the clear bit and is left out, so three values remain, not four.
  hybrid_rle_encode_keys<uint64_t>(k, keys, &valid, 2);
  EXPECT_EQ(k, encode({0, 2, 2}, 2));
  Bytes all;
  // A null validity pointer means that every key is written.
  hybrid_rle_encode_keys<int8_t>(all, std::vector<int8_t>{1, 1, 0}, nullptr, 1);
  EXPECT_EQ(all, encode({1, 1, 0}, 1));

  Bytes nine;
  hybrid_rle_encode_bools(nine, bitmap_of(std::vector<bool>(9, true)));
  EXPECT_EQ(nine, (Bytes{0x12, 0x01}));
  Bytes tft;
  hybrid_rle_encode_bools(tft, bitmap_of({true, false, true}));
  EXPECT_EQ(tft, (Bytes{0x03, 0x05}));
  // A sliced bitmap starts at its own offset; runs across words stay one run.
  std::vector<bool> bits(300, true);
  bits[0] = false;
  // The slice drops the one false bit, so 299 trues must come out as a single run although they
  // start at bit 1.
  const arrow::Bitmap sliced = bitmap_of(bits).sliced(1, 299);
  Bytes long_run;
  hybrid_rle_encode_bools(long_run, sliced);
  EXPECT_EQ(long_run, encode(repeat(1, 299), 1));
  Bytes at;
  hybrid_rle_encode_bools_at(at, bitmap_of({true, true, false, true}), bitmap_of({true, false, true, true}));
  EXPECT_EQ(at, encode({1, 0, 1}, 1));

  Bytes plain;
  encode_bool_bitmap(plain, bitmap_of({true, false, true, true, false, false, false, false, true}), nullptr);
  // The plain form has no run header: the first eight bits, lowest first, give 0x0D and the ninth
  // opens a second byte.
  EXPECT_EQ(plain, (Bytes{0x0D, 0x01}));
  Bytes plain_at;
  const arrow::Bitmap v = bitmap_of({true, false, false, true});
  const arrow::Bitmap m = bitmap_of({true, false, true, true});
  // The mask selects positions 0, 2 and 3 of v, which hold 1, 0, 1, packed without gaps into 0x05.
  encode_bool_bitmap(plain_at, v, &m);
  EXPECT_EQ(plain_at, Bytes{0x05});
}

TEST(BitpackedEncodeTest, PiecesAndPadding) {
  std::vector<uint64_t> v(128);
  for (size_t i = 0; i < v.size(); ++i) v[i] = i % 32;
  Bytes out(100, 0xEE);
  bitpacked_encode(v, 5, out);
  // 128 values of 5 bits are two blocks of 64 values and 40 bytes each. Bytes 80 to 99 must keep
  // their fill.
  for (size_t i = 80; i < 100; ++i) EXPECT_EQ(out[i], 0xEE);
  uint64_t back[64];
  unpack64(std::span<const uint8_t>(out.data() + 40, 40), back, 5);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(back[i], v[64 + i]);

  Bytes padded(80, 0xEE);
  bitpacked_encode(std::vector<uint64_t>(70, 31), 5, padded);
  for (size_t i = 0; i < 40; ++i) ASSERT_EQ(padded[i], 0xFF);
  // Six values are left after the full block: 30 one bits, so three bytes of 0xFF and 0x3F. The
  // rest of that 40-byte block is overwritten with zeros.
  EXPECT_EQ((Bytes(padded.begin() + 40, padded.begin() + 44)), (Bytes{0xFF, 0xFF, 0xFF, 0x3F}));
  for (size_t i = 44; i < 80; ++i) ASSERT_EQ(padded[i], 0x00);
  Bytes none;
  bitpacked_encode({}, 5, none);
  // Width 0 panics even without values, while an empty input at width 5 is accepted.
  EXPECT_PANIC("chunk size must be non-zero", bitpacked_encode({}, 0, none));
}

}  // namespace
}  // namespace vexil::parquet
