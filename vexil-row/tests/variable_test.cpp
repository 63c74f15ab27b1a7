/// Byte forms of the variable-length kinds: ordered blocks, ordered text and the unordered form.
#include "vexil-row/decode.h"
#include "vexil-row/variable/binary.h"
#include "vexil-row/variable/no_order.h"
#include "vexil-row/variable/utf8.h"
#include "vexil-row/tests/row_test_util.h"

namespace vexil::row::test {
namespace {

using BinViews = arrow::BinaryViewArray;

// The cursors point into `rows` without copying, so the caller must keep that vector alive and
// unchanged until decoding is done.
std::vector<RowCursor> cursors_of(const std::vector<Bytes>& rows) {
  std::vector<RowCursor> out;
  for (const auto& r : rows) out.push_back({r.data(), r.size()});
  return out;
}

// A non-empty value is a lead byte and then 32-byte blocks padded with zeros, each followed by a
// byte that holds the used length of the last block or 0xFF if more follows. "abc" pads with 32 -
// 3 = 29 zeros and ends in 3.
TEST(VariableTest, OrderedBlockForm) {
  const auto a = views<arrow::BytesKind>({std::nullopt, "", "abc"});
  const auto asc = encode_one(a, kAsc);
  EXPECT_EQ(asc[0], (Bytes{0x00}));
  EXPECT_EQ(asc[1], (Bytes{0x01}));
  EXPECT_EQ(asc[2], cat({{0x02, 0x61, 0x62, 0x63}, rep(29, 0), {0x03}}));
  const auto desc = encode_one(a, kDesc);
  EXPECT_EQ(desc[1], (Bytes{0xFE}));
  // Descending inverts every byte, padding and count included: 0x02 becomes 0xFD, 0x61 becomes
  // 0x9E and 0x03 becomes 0xFC.
  EXPECT_EQ(desc[2], cat({{0xFD, 0x9E, 0x9D, 0x9C}, rep(29, 0xFF), {0xFC}}));
  EXPECT_EQ(encode_one(a, kNullsLast)[0], (Bytes{0xFF}));

  // The lengths sit on both sides of a block boundary. Exactly 32 bytes end with count 32 and need
  // no second block; the 33rd byte opens one. Since 0xFF is above any final count, the longer
  // value sorts after its own 32-byte prefix.
  const std::string b32(32, 'x'), b33(33, 'y');
  const auto long_rows = encode_one(views<arrow::BytesKind>({b32, b33}), kAsc);
  EXPECT_EQ(long_rows[0], cat({{0x02}, rep(32, 'x'), {32}}));
  EXPECT_EQ(long_rows[1], cat({{0x02}, rep(32, 'y'), {0xFF}, {'y'}, rep(31, 0), {0x01}}));
}

TEST(VariableTest, WidthsOfEveryForm) {
  struct Case {
    size_t len;
    // Blocks take 1 + 33 * ceil(len / 32) bytes, or 1 when empty: 253 bytes fill 8 blocks, so 1 +
    // 264 = 265. Text takes len + 1. The unordered form takes len + 1 up to 253 and len + 5 from
    // 254 on.
    uint64_t block, text, unordered;
  } cases[] = {{0, 1, 1, 1}, {1, 34, 2, 2}, {32, 34, 33, 33}, {33, 67, 34, 34},
               {64, 67, 65, 65}, {253, 265, 254, 254}, {254, 265, 255, 259}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.len);
    const std::string v(c.len, 'q');
    EXPECT_EQ(encode_one(views<arrow::BytesKind>({v}), kAsc)[0].size(), c.block);
    EXPECT_EQ(encode_one(views<arrow::TextKind>({v}), kDesc)[0].size(), c.text);
    EXPECT_EQ(encode_one(views<arrow::TextKind>({v}), kUnordered)[0].size(), c.unordered);
    EXPECT_EQ(encode_one(views<arrow::BytesKind>({v}), kUnordered)[0].size(), c.unordered);
  }
  // A null takes one byte in every form.
  for (RowEncodeFlags f : {kAsc, kDescNullsLast, kUnordered}) {
    EXPECT_EQ(encode_one(views<arrow::BytesKind>({std::nullopt}), f)[0].size(), 1u);
  }
}

// Each text byte is raised by 2, so 'a' (0x61) becomes 0x63. That leaves 0x00 for null and 0x01
// for the terminator, both below any content byte, so a prefix sorts first. UTF-8 has no bytes
// above 0xF4, so the addition cannot wrap.
TEST(VariableTest, OrderedTextForm) {
  const auto a = views<arrow::TextKind>({"ab", "", "a", std::nullopt});
  const auto asc = encode_one(a, kAsc);
  EXPECT_EQ(asc[0], (Bytes{0x63, 0x64, 0x01}));
  EXPECT_EQ(asc[1], (Bytes{0x01}));
  EXPECT_EQ(asc[3], (Bytes{0x00}));
  EXPECT_TRUE(asc[1] < asc[2] && asc[2] < asc[0]);
  const auto desc = encode_one(a, kDesc);
  EXPECT_EQ(desc[0], (Bytes{0x9C, 0x9B, 0xFE}));
  EXPECT_EQ(desc[1], (Bytes{0xFE}));
  // Inverting the terminator to 0xFE puts "ab" (0x9C, 0x9B) before "a" (0x9C, 0xFE), and the empty
  // text last.
  EXPECT_TRUE(desc[0] < desc[2] && desc[2] < desc[1]);
}

TEST(VariableTest, UnorderedForm) {
  const std::string v253(253, 'z'), v254(254, 'w');
  const auto rows = encode_one(views<arrow::BytesKind>({"ab", v253, v254, std::nullopt}), kUnordered);
  EXPECT_EQ(rows[0], (Bytes{0x02, 0x61, 0x62}));
  EXPECT_EQ(rows[1], cat({{0xFD}, rep(253, 'z')}));
  // From 254 bytes on, the first byte is the marker 0xFE and the length follows as four
  // little-endian bytes; here the length happens to start with 0xFE as well.
  EXPECT_EQ(rows[2], cat({{0xFE, 0xFE, 0, 0, 0}, rep(254, 'w')}));
  EXPECT_EQ(rows[3], (Bytes{0xFF}));
  // The unordered form ignores the order bits.
  EXPECT_EQ(encode_one(views<arrow::BytesKind>({"ab"}), RowEncodeFlags(7))[0], rows[0]);
  // The length is that of the whole encoded value, header included: 5 + 254 = 259. Empty and null
  // values consist of their single header byte.
  EXPECT_EQ(unordered_value_length(rows[2]), 259u);
  EXPECT_EQ(unordered_value_length(Bytes{0x00}), 1u);
  EXPECT_EQ(unordered_value_length(Bytes{0xFF}), 1u);
}

// The null in row 0 means validity must begin before any value was decoded, and the valid row
// after it must not be marked null.
TEST(VariableTest, TextDecodingTracksValidityFromTheFirstNull) {
  const auto a = views<arrow::TextKind>({std::nullopt, "x", std::nullopt});
  for (RowEncodeFlags f : {kAsc, kDescNullsLast, kUnordered}) {
    SCOPED_TRACE(int(f.bits()));
    const auto rows = encode_one(a, f);
    auto cur = cursors_of(rows);
    const auto d = decode_column(cur, f, nullptr, arrow::ArrowDataType::utf8_view());
    const auto& t = arrow::array_cast<arrow::Utf8ViewArray>(*d);
    ASSERT_EQ(t.len(), 3u);
    ASSERT_NE(t.validity(), nullptr);
    EXPECT_FALSE(t.get(0).has_value());
    EXPECT_EQ(t.get(1), std::optional<std::string_view>("x"));
    EXPECT_FALSE(t.get(2).has_value());
  }
}

TEST(VariableTest, ColumnsWithoutNullsDecodeWithoutValidity) {
  // The 40 bytes of 0xFF cross a block boundary and equal the continuation marker, so decoding
  // must tell data from markers by position. Descending turns them into zeros, the same as
  // ascending padding.
  const auto a = views<arrow::BytesKind>({"a", "", std::string(40, '\xff')});
  for (RowEncodeFlags f : {kAsc, kDesc, kUnordered}) {
    auto rows = encode_one(a, f);
    auto cur = cursors_of(rows);
    const auto d = decode_column(cur, f, nullptr, arrow::ArrowDataType::binary_view());
    EXPECT_EQ(d->validity(), nullptr);
    const auto& b = arrow::array_cast<BinViews>(*d);
    for (size_t i = 0; i < 3; ++i) EXPECT_TRUE(std::ranges::equal(*b.get(i), *a.get(i)));
  }
}

// The rows fail in different ways: bytes run out, a block count is 0 or 33 (0x21) where 1 to 32 is
// valid, or a stated length exceeds what is left, as with 0x05 followed by a single byte.
TEST(VariableTest, DecodersNeverReadPastARow) {
  // Each case is a truncated or malformed row of one column.
  struct Case {
    const char* name;
    arrow::ArrowDataType kind;
    RowEncodeFlags flags;
    Bytes row;
  } cases[] = {
      {"empty row", arrow::ArrowDataType::int32(), kAsc, {}},
      {"short number", arrow::ArrowDataType::int64(), kAsc, {0x01, 0x80, 0x00}},
      {"short boolean", arrow::ArrowDataType::boolean(), kAsc, {}},
      {"text without terminator", arrow::ArrowDataType::utf8_view(), kAsc, {0x63, 0x64}},
      {"block cut inside", arrow::ArrowDataType::binary_view(), kAsc, cat({{0x02}, rep(20, 0x61)})},
      {"block without end", arrow::ArrowDataType::binary_view(), kAsc, cat({{0x02}, rep(32, 0x61), {0xFF}})},
      {"block count too big", arrow::ArrowDataType::binary_view(), kAsc, cat({{0x02}, rep(32, 0x61), {0x21}})},
      {"block count zero", arrow::ArrowDataType::binary_view(), kAsc, cat({{0x02}, rep(32, 0x61), {0x00}})},
      {"unordered cut", arrow::ArrowDataType::utf8_view(), kUnordered, {0x05, 0x61}},
      {"unordered long cut", arrow::ArrowDataType::binary_view(), kUnordered, {0xFE, 0x10, 0x00}},
      {"unordered long length", arrow::ArrowDataType::binary_view(), kUnordered, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x61}},
      {"decimal cut", arrow::ArrowDataType::int128(), kAsc, {0x81}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RowCursor> cur{{c.row.data(), c.row.size()}};
    std::optional<RowEncodeContext> ctx;
    // Only the Int128 case is decoded with a context; the others pass a null pointer.
    if (c.kind.tag() == arrow::ArrowTypeTag::Int128) ctx = RowEncodeContext{DecimalRowContext{10}};
    EXPECT_PANIC("malformed encoded row", (void)decode_column(cur, c.flags, ctx ? &*ctx : nullptr, c.kind));
  }
}

}  // namespace
}  // namespace vexil::row::test
