/// Byte forms of the fixed-width kinds: numbers, booleans, decimals and category codes.
#include <cmath>
#include <limits>

#include "vexil-row/decode.h"
#include "vexil-row/fixed/numeric.h"
#include "vexil-row/fixed/decimal.h"
#include "vexil-row/fixed/packed_u32.h"
#include "vexil-row/tests/row_test_util.h"

namespace vexil::row::test {
namespace {

// Layout is a marker byte and then the value, high byte first. Flipping the sign bit makes
// unsigned byte order match signed order: 5 becomes 80 00 00 05. Descending inverts the value
// bytes but not the marker, and a null has zero value bytes under every flag.
TEST(FixedTest, Int32UnderEveryFlagByte) {
  const auto a = prim<int32_t>({5, std::nullopt});
  struct Case {
    RowEncodeFlags flags;
    Bytes valid;
    Bytes null;
  } cases[] = {
      {kAsc, {0x01, 0x80, 0x00, 0x00, 0x05}, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {kDesc, {0x01, 0x7F, 0xFF, 0xFF, 0xFA}, {0x00, 0x00, 0x00, 0x00, 0x00}},
      {kNullsLast, {0x01, 0x80, 0x00, 0x00, 0x05}, {0xFF, 0x00, 0x00, 0x00, 0x00}},
      {kDescNullsLast, {0x01, 0x7F, 0xFF, 0xFF, 0xFA}, {0xFF, 0x00, 0x00, 0x00, 0x00}},
      // The unordered bit changes nothing for fixed kinds.
      {kUnordered, {0x01, 0x80, 0x00, 0x00, 0x05}, {0x00, 0x00, 0x00, 0x00, 0x00}},
  };
  for (const auto& c : cases) {
    // Flags are shown as a number; without the cast the byte would print as a character.
    SCOPED_TRACE(int(c.flags.bits()));
    const auto rows = encode_one(a, c.flags);
    EXPECT_EQ(rows[0], c.valid);
    EXPECT_EQ(rows[1], c.null);
  }
}

TEST(FixedTest, IntegerForms) {
  // Flipping the sign bit maps -128, 0 and 127 to 0x00, 0x80 and 0xFF, which ascend as unsigned
  // bytes.
  EXPECT_EQ(encode_one(prim<int8_t>({-128, 0, 127}), kAsc), (std::vector<Bytes>{{1, 0x00}, {1, 0x80}, {1, 0xFF}}));
  EXPECT_EQ(encode_one(prim<int8_t>({-128, 0, 127}), kDesc), (std::vector<Bytes>{{1, 0xFF}, {1, 0x7F}, {1, 0x00}}));
  // -5 is 0xFFFFFFFB, so only the top bit changes.
  EXPECT_EQ(encode_one(prim<int32_t>({-5}), kAsc)[0], (Bytes{1, 0x7F, 0xFF, 0xFF, 0xFB}));
  // Unsigned values have no sign bit to flip: 0x0001 is only inverted, to 0xFFFE.
  EXPECT_EQ(encode_one(prim<uint16_t>({1}), kDesc)[0], (Bytes{1, 0xFF, 0xFE}));
  EXPECT_EQ(encode_one(prim<uint64_t>({UINT64_MAX}), kAsc)[0], cat({{1}, rep(8, 0xFF)}));
  EXPECT_EQ(encode_one(prim<uint64_t>({UINT64_MAX}), kDesc)[0], cat({{1}, rep(8, 0x00)}));
  // The shift is done on the unsigned type, where reaching the top bit is well defined.
  const __int128 min128 = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);
  // The minimum and a null have the same 16 zero bytes, so the marker alone separates them.
  EXPECT_EQ(encode_one(prim<__int128>({min128, std::nullopt}), kAsc),
            (std::vector<Bytes>{cat({{1}, rep(16, 0)}), rep(17, 0)}));
  EXPECT_EQ(encode_one(prim<__int128>({min128}), kDesc)[0], cat({{1}, rep(16, 0xFF)}));
  // High half first: 2^64 is 0x80 00 .. 01 followed by eight zero bytes.
  EXPECT_EQ(encode_one(prim<__int128>({static_cast<__int128>(1) << 64}), kAsc)[0],
            cat({{1, 0x80}, rep(6, 0), {1}, rep(8, 0)}));
}

TEST(FixedTest, FloatsAreCanonicalAndTotallyOrdered) {
  const float inf = std::numeric_limits<float>::infinity();
  const float neg_nan = -std::numeric_limits<float>::quiet_NaN();
  // The exponent is all ones and the quiet bit is clear: a signaling NaN with a payload, which
  // must still come out as the one canonical NaN.
  const float payload_nan = std::bit_cast<float>(0x7F800123u);
  const auto rows = encode_one(prim<float>({-0.0f, 0.0f, 1.0f, -1.0f, inf, -inf, neg_nan, payload_nan}), kAsc);
  EXPECT_EQ(rows[0], (Bytes{1, 0x80, 0, 0, 0}));
  EXPECT_EQ(rows[1], (Bytes{1, 0x80, 0, 0, 0}));
  // A positive float only gets its sign bit flipped: 1.0 is 3F 80 00 00 and becomes BF 80 00 00.
  EXPECT_EQ(rows[2], (Bytes{1, 0xBF, 0x80, 0, 0}));
  // A negative float is inverted as a whole, so that larger magnitudes sort lower: -1.0 is BF 80
  // 00 00 and becomes 40 7F FF FF.
  EXPECT_EQ(rows[3], (Bytes{1, 0x40, 0x7F, 0xFF, 0xFF}));
  EXPECT_EQ(rows[4], (Bytes{1, 0xFF, 0x80, 0, 0}));
  EXPECT_EQ(rows[5], (Bytes{1, 0x00, 0x7F, 0xFF, 0xFF}));
  // The sign of the NaN is dropped. 0xFFC0 lies above the 0xFF80 of infinity, which puts NaN last
  // in ascending order.
  EXPECT_EQ(rows[6], (Bytes{1, 0xFF, 0xC0, 0, 0}));
  EXPECT_EQ(rows[7], (Bytes{1, 0xFF, 0xC0, 0, 0}));
  EXPECT_EQ(encode_one(prim<float>({neg_nan}), kDesc)[0], (Bytes{1, 0x00, 0x3F, 0xFF, 0xFF}));
  EXPECT_EQ(encode_one(prim<double>({-std::numeric_limits<double>::quiet_NaN()}), kAsc)[0],
            (Bytes{1, 0xFF, 0xF8, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(encode_one(prim<double>({-0.0}), kAsc)[0], cat({{1, 0x80}, rep(7, 0)}));
}

TEST(FixedTest, Booleans) {
  const auto a = bools({false, true, std::nullopt});
  // Value and validity share one byte: false is 2, true is 3 and null is 0.
  EXPECT_EQ(encode_one(a, kAsc), (std::vector<Bytes>{{0x02}, {0x03}, {0x00}}));
  // Descending inverts the valid bytes, 0x02 to 0xFD and 0x03 to 0xFC. The null byte depends on
  // null placement alone, and 0xFF is above both.
  EXPECT_EQ(encode_one(a, kDescNullsLast), (std::vector<Bytes>{{0xFD}, {0xFC}, {0xFF}}));
}

// A bitmap with every bit set must not change the bytes, or equal columns would encode
// differently.
TEST(FixedTest, ValidityWithoutNullsEncodesAsNoValidity) {
  auto plain = prim<int16_t>({3, -3});
  auto with_validity = prim<int16_t>({3, -3}).with_validity(arrow::bitmap_new_all_set(2));
  EXPECT_EQ(encode_one(plain, kDesc), encode_one(with_validity, kDesc));
}

TEST(FixedTest, NullRowsDecodeToTheirZeroBytes) {
  for (RowEncodeFlags f : {kAsc, kDesc, kNullsLast, kDescNullsLast}) {
    SCOPED_TRACE(int(f.bits()));
    const auto a = prim<int32_t>({std::nullopt, 7, std::nullopt});
    const arrow::Array* cols[] = {&a};
    const RowEncodeFlags flags[] = {f};
    std::vector<std::optional<RowEncodeContext>> ctx(1);
    ASSERT_OK_AND_ASSIGN(EncodedRows rows, encode_columns(3, cols, flags, ctx));
    std::vector<RowCursor> cur;
    for (size_t i = 0; i < 3; ++i) cur.push_back({rows.row(i).data(), rows.row(i).size()});
    const auto d = decode_numeric<int32_t>(cur, f);
    ASSERT_NE(d.validity(), nullptr);
    EXPECT_EQ(d.value(1), 7);
    EXPECT_FALSE(d.validity()->get_bit(0));
    EXPECT_FALSE(d.validity()->get_bit(2));
    // The decoder does not blank the value under a null; it decodes the stored zeros. Ascending,
    // flipping the sign bit gives 0x80000000, INT32_MIN. Descending, the zeros are inverted first
    // and give 0x7FFFFFFF, INT32_MAX.
    EXPECT_EQ(d.value(0), f.descending() ? INT32_MAX : INT32_MIN);
  }
}

TEST(FixedTest, DecimalWidthsAndBytes) {
  struct Width {
    uint32_t p;
    // Bits for the largest magnitude, one for the sign and one for validity, rounded up to bytes.
    // Precision 5: 99999 needs 17 bits, and 17 + 2 = 19 take 3 bytes. Precision 38: 127 + 2 = 129
    // take 17.
    uint64_t width;
  } widths[] = {{0, 1}, {1, 1}, {2, 2}, {5, 3}, {18, 8}, {19, 9}, {37, 16}, {38, 17}};
  for (const auto& w : widths) EXPECT_EQ(decimal_encoded_len(w.p), w.width) << "precision " << w.p;
  EXPECT_PANIC("assertion failed: precision <= 38", decimal_encoded_len(39));

  auto dec = [](uint32_t p) { return RowEncodeContext{DecimalRowContext{p}}; };
  const auto a = prim<__int128>({0, -1, 99999, -99999, std::nullopt});
  // Precision 5 uses 18 value bits, stored with an offset of 0x20000 below a validity bit at the
  // top. 99999 is 0x1869F, plus the offset 0x3869F, with the top bit 0x83869F. -99999 gives
  // 0x07961 and so 0x807961.
  EXPECT_EQ(encode_one(a, kAsc, dec(5)),
            (std::vector<Bytes>{{0x82, 0, 0}, {0x81, 0xFF, 0xFF}, {0x83, 0x86, 0x9F}, {0x80, 0x79, 0x61}, {0, 0, 0}}));
  const auto desc = encode_one(a, kDesc, dec(5));
  EXPECT_EQ(desc[0], (Bytes{0x81, 0xFF, 0xFF}));
  // Only the 18 value bits are inverted: 0x3869F becomes 0x07960, and the validity bit stays set.
  EXPECT_EQ(desc[2], (Bytes{0x80, 0x79, 0x60}));
  const auto last = encode_one(a, kNullsLast, dec(5));
  // With nulls last the validity bit is clear for valid rows, so they all stay below the 0xFF of a
  // null.
  EXPECT_EQ(last[0], (Bytes{0x02, 0, 0}));
  EXPECT_EQ(last[3], (Bytes{0x00, 0x79, 0x61}));
  EXPECT_EQ(last[4], (Bytes{0xFF, 0, 0}));
  EXPECT_EQ(encode_one(prim<__int128>({0}), kAsc, dec(0))[0], (Bytes{0x81}));
  // Precision 1 has 5 value bits and an offset of 16: 9 gives 25 (0x19), 0 gives 16 and -9 gives
  // 7, each with 0x80 added.
  EXPECT_EQ(encode_one(prim<__int128>({9, 0, -9}), kAsc, dec(1)), (std::vector<Bytes>{{0x99}, {0x90}, {0x87}}));
  EXPECT_EQ(encode_one(prim<__int128>({9}), kDesc, dec(1))[0], (Bytes{0x86}));
  EXPECT_EQ(encode_one(prim<__int128>({0}), kAsc, dec(37))[0], cat({{0x88}, rep(15, 0)}));
  // Precision 38 is the Int128 form.
  EXPECT_EQ(encode_one(prim<__int128>({5}), kAsc, dec(38)), encode_one(prim<__int128>({5}), kAsc));
}

TEST(FixedTest, DecimalRoundTripsAndWraps) {
  for (uint32_t p : {1u, 5u, 18u, 19u, 37u, 38u}) {
    for (RowEncodeFlags f : {kAsc, kDesc, kNullsLast, kDescNullsLast}) {
      SCOPED_TRACE(testing::Message() << "precision " << p << " flags " << int(f.bits()));
      // Even 10^38 fits, since an __int128 reaches about 1.7 * 10^38.
      __int128 big = 1;
      for (uint32_t i = 0; i < p; ++i) big *= 10;
      const __int128 top = big - 1;
      // Nulls stand at both ends, so decoding is tested with a null first and a null last.
      const auto a = prim<__int128>({std::nullopt, 0, top, -top, 1, -1, std::nullopt});
      const auto rows = encode_one(a, f, RowEncodeContext{DecimalRowContext{p}});
      // Sorted values give sorted rows (reversed when descending); nulls by nulls_last alone.
      EXPECT_EQ(rows[5] < rows[1], !f.descending());
      EXPECT_EQ(rows[1] < rows[4], !f.descending());
      EXPECT_EQ(rows[0] < rows[2], !f.nulls_last());
      std::vector<RowCursor> cur;
      for (const auto& r : rows) cur.push_back({r.data(), r.size()});
      const auto d = decode_decimal(cur, f, p);
      for (size_t i = 1; i < 6; ++i) EXPECT_TRUE(d.get(i) == a.get(i));
      EXPECT_FALSE(d.get(0).has_value());
      for (const auto& c : cur) EXPECT_EQ(c.left, 0u);
    }
  }
  // A value with more digits than the precision allows is written wrapped.
  const auto rows = encode_one(prim<__int128>({__int128{1} << 17}), kAsc, RowEncodeContext{DecimalRowContext{5}});
  std::vector<RowCursor> cur{{rows[0].data(), rows[0].size()}};
  // 2^17 is one more than 18 signed bits can hold. Adding the offset gives 0x40000, whose low 18
  // bits are 0, and decoding subtracts 0x20000 again, giving -131072. Nothing reports this, so
  // values must fit their precision.
  EXPECT_EQ(decode_decimal(cur, kAsc, 5).value(0), -(__int128{1} << 17));
}

// The bit count comes from the number of categories, and one more bit for validity gives the byte
// width: 7 bits fit in 1 byte, 8 bits need 2. The table pins the format at its edges: four
// categories get 3 bits although codes 0 to 3 would fit in 2.
TEST(FixedTest, PackedCategoricalWidthsAndBytes) {
  struct Width {
    uint32_t k;
    uint32_t bits;
    uint64_t width;
  } widths[] = {{0, 0, 1}, {1, 1, 1}, {2, 1, 1}, {3, 2, 1}, {4, 3, 1}, {5, 3, 1}, {65, 7, 1}, {66, 8, 2},
                {129, 8, 2}, {(1u << 30) + 2, 32, 5}, {(1u << 31) + 2, 33, 5}, {UINT32_MAX, 33, 5}};
  for (const auto& w : widths) {
    SCOPED_TRACE(w.k);
    EXPECT_EQ(packed_u32_num_bits(w.k), w.bits);
    EXPECT_EQ(packed_u32_width(w.bits), w.width);
    const RowEncodeContext ctx{CategoricalRowContext{nullptr, w.k, true}};
    EXPECT_EQ(fixed_encoded_width(arrow::ArrowDataType::uint32(), &ctx), w.width);
  }
  auto enum_ctx = [](uint32_t k) { return RowEncodeContext{CategoricalRowContext{nullptr, k, true}}; };
  // With no categories only nulls can occur, and they still take one byte.
  EXPECT_EQ(encode_one(prim<uint32_t>({std::nullopt}), kNullsLast, enum_ctx(0))[0], (Bytes{0xFF}));
  EXPECT_EQ(encode_one(prim<uint32_t>({0, std::nullopt}), kAsc, enum_ctx(1)), (std::vector<Bytes>{{0x80}, {0x00}}));
  // Inversion covers the code bits only: with one bit, 0 becomes 1, next to the validity bit 0x80.
  EXPECT_EQ(encode_one(prim<uint32_t>({0}), kDesc, enum_ctx(1))[0], (Bytes{0x81}));
  // A valid code 0 is the byte 0x00 here, the same byte as a null under nulls first, so rows can
  // be read only with the flags they were written with.
  EXPECT_EQ(encode_one(prim<uint32_t>({0}), kNullsLast, enum_ctx(1))[0], (Bytes{0x00}));
  EXPECT_EQ(encode_one(prim<uint32_t>({0, 1, 2}), kDesc, enum_ctx(3)), (std::vector<Bytes>{{0x83}, {0x82}, {0x81}}));
  // Three code bits: 0 inverts to 7 and 3 to 4, so the bytes fall from 0x87 to 0x84.
  EXPECT_EQ(encode_one(prim<uint32_t>({0, 1, 2, 3}), kDesc, enum_ctx(4)),
            (std::vector<Bytes>{{0x87}, {0x86}, {0x85}, {0x84}}));
  // Eight code bits fill the second byte (65 is 0x41), and the validity bit is the top bit of the
  // first.
  EXPECT_EQ(encode_one(prim<uint32_t>({65}), kAsc, enum_ctx(66))[0], (Bytes{0x80, 0x41}));
  EXPECT_EQ(encode_one(prim<uint32_t>({65, std::nullopt}), kNullsLast, enum_ctx(66)),
            (std::vector<Bytes>{{0x00, 0x41}, {0xFF, 0x00}}));
  // The five-byte form is laid out like a plain UInt32: a whole marker byte of 0x01, not a top bit
  // of 0x80, then the code.
  EXPECT_EQ(encode_one(prim<uint32_t>({5}), kAsc, enum_ctx((1u << 30) + 2))[0], (Bytes{1, 0, 0, 0, 5}));
  // The widest code form also serves counts past 2^31 + 1.
  EXPECT_EQ(encode_one(prim<uint32_t>({5}), kAsc, enum_ctx(UINT32_MAX))[0], (Bytes{1, 0, 0, 0, 5}));
}

TEST(FixedTest, PackedCategoricalRoundTrips) {
  // The counts reach packed widths of 1, 2, 3 and 5 bytes.
  for (uint32_t k : {1u, 3u, 66u, 1u << 20, (1u << 30) + 2}) {
    for (RowEncodeFlags f : {kAsc, kDesc, kNullsLast, kDescNullsLast}) {
      SCOPED_TRACE(testing::Message() << k << " " << int(f.bits()));
      // The first row null: the whole column decodes in the validity phase.
      const auto a = prim<uint32_t>({std::nullopt, 0, k - 1, std::nullopt, k / 2});
      const RowEncodeContext ctx{CategoricalRowContext{nullptr, k, true}};
      const auto rows = encode_one(a, f, ctx);
      std::vector<RowCursor> cur;
      for (const auto& r : rows) cur.push_back({r.data(), r.size()});
      // The bytes do not tell the category count, so decoding needs the same context as encoding.
      const auto d = decode_column(cur, f, &ctx, arrow::ArrowDataType::uint32());
      const auto& p = arrow::array_cast<arrow::PrimitiveArray<uint32_t>>(*d);
      for (size_t i = 0; i < 5; ++i) EXPECT_TRUE(p.get(i) == a.get(i)) << i;
      // With one category, codes 0, k - 1 and k / 2 are all 0, so the rows are equal and have no
      // order to check.
      if (k > 1) {
        EXPECT_EQ(rows[1] < rows[2], !f.descending());
      }
    }
  }
}

TEST(FixedTest, LexicalAndPhysicalCategoricalForms) {
  // Category texts b, a, c under codes 0, 1, 2: ranks 1, 0, 2.
  auto ranks = std::make_shared<const std::vector<uint32_t>>(std::vector<uint32_t>{1, 0, 2});
  // A rank table on a context that is not an Enum selects the lexical form.
  const RowEncodeContext lexical{CategoricalRowContext{ranks, 3, false}};
  const auto a = prim<uint32_t>({0, 1, 2, std::nullopt});
  const auto rows = encode_one(a, kAsc, lexical);
  // Two UInt32 fields: the rank 1 first, which decides the order, then the code 0, from which the
  // column can be decoded.
  EXPECT_EQ(rows[0], (Bytes{1, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
  EXPECT_EQ(rows[1], (Bytes{1, 0, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(rows[2], (Bytes{1, 0, 0, 0, 2, 1, 0, 0, 0, 2}));
  // A null fills both fields with zeros and keeps the full 10 bytes.
  EXPECT_EQ(rows[3], rep(10, 0));
  EXPECT_TRUE(rows[1] < rows[0] && rows[0] < rows[2]);  // a, b, c
  std::vector<RowCursor> cur;
  for (const auto& r : rows) cur.push_back({r.data(), r.size()});
  const auto d = decode_column(cur, kAsc, &lexical, arrow::ArrowDataType::uint32());
  const auto& codes = arrow::array_cast<arrow::PrimitiveArray<uint32_t>>(*d);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(codes.get(i) == a.get(i));
  // An Enum keeps the packed form even with a rank table.
  const RowEncodeContext enum_ctx{CategoricalRowContext{ranks, 3, true}};
  // Three categories give 2 code bits, so code 2 is 0x80 + 2; its rank is not used.
  EXPECT_EQ(encode_one(prim<uint32_t>({2}), kAsc, enum_ctx)[0], (Bytes{0x82}));
  // Physical order: the plain UInt32 form.
  const RowEncodeContext physical{CategoricalRowContext{nullptr, 8, false}};
  EXPECT_EQ(encode_one(prim<uint32_t>({7}), kAsc, physical)[0], (Bytes{1, 0, 0, 0, 7}));
  EXPECT_EQ(encode_one(prim<uint32_t>({7}), kDesc, physical)[0], (Bytes{1, 0xFF, 0xFF, 0xFF, 0xF8}));
  // A code without a rank panics rather than reading past the table.
  EXPECT_PANIC("index out of bounds: the len is 3 but the index is 3", encode_one(prim<uint32_t>({3}), kAsc, lexical));
}

}  // namespace
}  // namespace vexil::row::test
