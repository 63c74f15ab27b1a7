/// The encode driver: row counts, column lists, refusals and the LargeBinary forms of the rows.
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-row/tests/row_test_util.h"

namespace vexil::row::test {
namespace {

// One empty context per column, so the kind of the array alone picks the byte form.
std::vector<std::optional<RowEncodeContext>> no_contexts(size_t n) { return std::vector<std::optional<RowEncodeContext>>(n); }

TEST(EncodeTest, ZeroRowsAndNoColumns) {
  const auto empty = prim<int32_t>({});
  const arrow::Array* one[] = {&empty};
  const RowEncodeFlags f[] = {kAsc};
  ASSERT_OK_AND_ASSIGN(EncodedRows rows, encode_columns(0, one, f, no_contexts(1)));
  // n rows have n + 1 offsets, so even zero rows leave a single 0.
  EXPECT_EQ(std::vector<uint64_t>(rows.offsets.begin(), rows.offsets.end()), (std::vector<uint64_t>{0}));
  EXPECT_TRUE(rows.values.empty());
  EXPECT_EQ(rows_into_large_binary(std::move(rows)).len(), 0u);

  ASSERT_OK_AND_ASSIGN(EncodedRows none, encode_columns(3, {}, {}, {}));
  // The row count comes from the argument and not from the columns: three rows of no bytes need
  // four equal offsets.
  EXPECT_EQ(std::vector<uint64_t>(none.offsets.begin(), none.offsets.end()), (std::vector<uint64_t>{0, 0, 0, 0}));
  EXPECT_TRUE(none.values.empty());
}

TEST(EncodeTest, ColumnsAreWrittenBackToBackAndTheShortestListDecides) {
  const auto a = prim<int8_t>({1, 2});
  const auto b = views<arrow::TextKind>({"x", std::nullopt});
  const auto c = bools({true, false});
  const arrow::Array* cols[] = {&a, &b, &c};
  // Two flags for three columns, so the boolean column is left out of the rows.
  const RowEncodeFlags flags[] = {kAsc, kDesc};
  ASSERT_OK_AND_ASSIGN(EncodedRows rows, encode_columns(2, cols, flags, no_contexts(3)));
  EXPECT_EQ(rows.num_rows(), 2u);
  // The int8 1 becomes 0x81 with its sign bit flipped. Text bytes are raised by 2, so 'x' (0x78)
  // becomes 0x7A; descending inverts it to 0x85 and the 0x01 terminator to 0xFE.
  EXPECT_EQ(Bytes(rows.row(0).begin(), rows.row(0).end()), (Bytes{0x01, 0x81, 0x85, 0xFE}));
  // The null marker is not inverted under descending order.
  EXPECT_EQ(Bytes(rows.row(1).begin(), rows.row(1).end()), (Bytes{0x01, 0x82, 0x00}));
}

TEST(EncodeTest, DefaultIntoReplacesEarlierRows) {
  const auto a = prim<int16_t>({7});
  const arrow::Array* cols[] = {&a};
  EncodedRows rows;
  ASSERT_OK(encode_columns_default_into(1, cols, no_contexts(1), rows));
  const auto b = prim<int16_t>({-1, 1});
  const arrow::Array* cols2[] = {&b};
  ASSERT_OK(encode_columns_default_into(2, cols2, no_contexts(1), rows));
  EXPECT_EQ(rows.num_rows(), 2u);
  // Two rows of 3 bytes. Appending to the earlier row instead of replacing it would give 9.
  EXPECT_EQ(rows.values.size(), 6u);
  EXPECT_EQ(Bytes(rows.row(0).begin(), rows.row(0).end()), (Bytes{0x01, 0x7F, 0xFF}));
  const std::pair<RowEncodeFlags, std::optional<RowEncodeContext>> opts[] = {{kDesc, std::nullopt}};
  ASSERT_OK(encode_columns_into(1, cols, opts, rows));
  // 7 is 0x0007, 0x8007 with the sign bit flipped, and 0x7FF8 inverted; the 0x01 marker stays as
  // it is.
  EXPECT_EQ(Bytes(rows.row(0).begin(), rows.row(0).end()), (Bytes{0x01, 0x7F, 0xF8}));
}

TEST(EncodeTest, LargeBinaryFormsShareTheRowsMemory) {
  const auto a = views<arrow::BytesKind>({"abc", std::nullopt, ""});
  const arrow::Array* cols[] = {&a};
  const RowEncodeFlags f[] = {kUnordered};
  ASSERT_OK_AND_ASSIGN(EncodedRows rows, encode_columns(3, cols, f, no_contexts(1)));
  {
    // The borrowed array points into rows, so its scope ends before rows is moved from further
    // down.
    const auto borrowed = rows_as_large_binary(rows);
    EXPECT_EQ(borrowed.values().data(), rows.values.data());
    // Compared as void pointers because the two sides have different element types: the rows count
    // in unsigned offsets, Arrow in signed ones.
    EXPECT_EQ(static_cast<const void*>(borrowed.offsets().data()), static_cast<const void*>(rows.offsets.data()));
    EXPECT_EQ(borrowed.len(), 3u);
  }
  auto it = encoded_rows_iter(rows);
  EXPECT_EQ(it.remaining(), 3u);
  EXPECT_EQ(it.next()->size(), 4u);
  // Taken before the move, to show that the same allocation ends up in the array.
  const uint8_t* data = rows.values.data();
  const auto owned = rows_into_large_binary(std::move(rows));
  EXPECT_EQ(owned.values().data(), data);
  EXPECT_EQ(owned.len(), 3u);
  // A null key does not make its row null: it is stored as the byte 0xFF inside a valid row,
  // distinct from the 0x00 of an empty string.
  EXPECT_EQ(owned.validity(), nullptr);
  EXPECT_EQ(Bytes(owned.value(0).begin(), owned.value(0).end()), (Bytes{3, 'a', 'b', 'c'}));
  EXPECT_EQ(Bytes(owned.value(1).begin(), owned.value(1).end()), (Bytes{0xFF}));
  EXPECT_EQ(Bytes(owned.value(2).begin(), owned.value(2).end()), (Bytes{0x00}));
  // A default-constructed EncodedRows lacks even the first offset, unlike the result of encoding
  // zero rows, and is refused.
  EXPECT_PANIC("no offsets", (void)encoded_rows_iter(EncodedRows{}));
  EXPECT_PANIC("no offsets", (void)rows_into_large_binary(EncodedRows{}));
  EncodedRows huge;
  huge.offsets.push_back(0);
  // This is the largest int64 value. It would still fit in a signed offset, yet it is refused too.
  huge.offsets.push_back(0x7FFFFFFFFFFFFFFFULL);
  EXPECT_PANIC("row encoding output overflowed", (void)rows_as_large_binary(huge));
}

TEST(EncodeTest, RefusalsHappenBeforeAnyByteIsWritten) {
  const auto a = prim<int32_t>({1, 2});
  // A kind with no row form at all. The date column below has int32 storage but is refused because
  // of its logical type.
  const auto f16 = arrow::PrimitiveArray<arrow::float16>::from_slice(std::vector<arrow::float16>{{1}, {2}});
  const auto date = *arrow::PrimitiveArray<int32_t>::try_new(arrow::ArrowDataType::date32(),
                                                               arrow::Buffer<int32_t>::from_slice(std::vector<int32_t>{1, 2}),
                                                               std::nullopt);
  const auto fsb = *arrow::FixedSizeBinaryArray::try_new(arrow::ArrowDataType::fixed_size_binary(1),
                                                         arrow::Buffer<uint8_t>::from_slice(std::vector<uint8_t>{1, 2}),
                                                         std::nullopt);
  const RowEncodeFlags f[] = {kAsc};
  // Encodes a single column with an optional context. n is separate from the column's length so
  // that a mismatch can be provoked.
  auto encode = [&](const arrow::Array& col, size_t n, std::optional<RowEncodeContext> ctx = std::nullopt) {
    const arrow::Array* cols[] = {&col};
    std::vector<std::optional<RowEncodeContext>> c{std::move(ctx)};
    return encode_columns(n, cols, f, c);
  };
  EXPECT_PANIC("assertion `left == right` failed\n  left: 2\n right: 3", (void)encode(a, 3));
  EXPECT_PANIC("internal error: entered unreachable code", (void)encode(f16, 2));
  EXPECT_PANIC("internal error: entered unreachable code", (void)encode(date, 2));
  EXPECT_PANIC("internal error: entered unreachable code", (void)encode(fsb, 2));
  // uint32 and int128 do look at their context, so one of the wrong sort is refused: decimal does
  // not fit uint32, and categorical does not fit int128.
  EXPECT_PANIC("internal error: entered unreachable code",
               (void)encode(prim<uint32_t>({1, 2}), 2, RowEncodeContext{DecimalRowContext{3}}));
  EXPECT_PANIC("internal error: entered unreachable code",
               (void)encode(prim<__int128>({1, 2}), 2, RowEncodeContext{CategoricalRowContext{}}));
  // A context on a kind that has no use for it is not looked at.
  EXPECT_OK(encode(a, 2, RowEncodeContext{DecimalRowContext{3}}));
}

TEST(EncodeTest, UnorderedValuesOf4GiBAreRefused) {
  // The offsets claim a value of 2^32 bytes; widths are computed from the offsets alone, so the refusal comes
  // before any value byte is read.
  const auto offsets = arrow::OffsetsBuffer<int64_t>::new_unchecked(
      arrow::Buffer<int64_t>::from_slice(std::vector<int64_t>{0, 1, (int64_t{1} << 32) + 1}));
  const auto big = arrow::BinaryArray<int64_t>::new_unchecked(arrow::ArrowDataType::large_binary(), offsets,
                                                              arrow::Buffer<uint8_t>::from_slice(std::vector<uint8_t>{7}),
                                                              std::nullopt);
  const arrow::Array* cols[] = {&big};
  const RowEncodeFlags f[] = {kUnordered};
  // The first value has 1 byte and is fine; the second spans offsets 1 to 2^32 + 1, which is
  // 4294967296 bytes. This depends on the data, so it is reported as an error and not as a panic.
  EXPECT_ENGINE_ERROR(ComputeError, "row encoding: a value of 4294967296 bytes cannot be encoded",
                      encode_columns(2, cols, f, no_contexts(1)));
}

}  // namespace
}  // namespace vexil::row::test
