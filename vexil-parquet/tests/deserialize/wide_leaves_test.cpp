// Decimal, interval and large byte-array leaves, flat and in lists.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/conversions.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/read/metadata.h"
#include "vexil-parquet/tests/deserialize/page_fixtures.h"
#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using namespace fixtures;  // NOLINT
using arrow::ArrowDataType;
using arrow::days_ms;
using arrow::i128;
using arrow::i256;
using K = ParquetPhysicalType::Kind;

// Runs `chunk` through decode_column as its only column and gives back the array or the error. `n`
// counts values over all pages with nulls included, so a page of three and a page of one need 4.
// pages_of is left at its default codec, so the chunk has to be built uncompressed. The field is
// nullable even when the leaf is required, and its name "c" shows up in the expected interval
// errors.
Result<arrow::ArrayRef> decode(const Chunk& chunk, int64_t n, const Descriptor& d,
                               const ArrowDataType& dtype) {
  std::vector<ColumnPages> cols;
  // The pages borrow the bytes of `chunk`, and the type list below points into `d`, so both have
  // to live until the call returns. A temporary descriptor written in the call expression does.
  cols.push_back(pages_of(chunk, n, d));
  return decode_column(std::move(cols), {&d.primitive_type}, arrow::Field("c", dtype, true),
                       std::nullopt);
}

// Copies a primitive array into optionals, so one comparison checks both the values and the null
// positions. `T` has to be the native type of the array: i128 for decimal, i256 for decimal256,
// days_ms or int32_t for intervals.
template <class T>
std::vector<std::optional<T>> values_of(const arrow::Array& a) {
  const auto& p = arrow::array_cast<arrow::PrimitiveArray<T>>(a);
  std::vector<std::optional<T>> out;
  for (size_t i = 0; i < p.len(); ++i) out.push_back(p.get(i));
  return out;
}

i256 wide(i128 v) { return arrow::i256_from_i128(v); }

// Big-endian two's complement form of `v` in `n` bytes, as fixed-length decimals are stored:
// be_bytes(7, 3) is 00 00 07. Below 16 bytes the high bytes are cut off, so `v` has to fit in `n`.
Bytes be_bytes(i128 v, size_t n) {
  Bytes out(n);
  // Byte i, counted from the low end, lands at n - 1 - i. The shift stops at 15 bytes because
  // shifting a 128-bit integer by 128 or more is undefined.
  for (size_t i = 0; i < n; ++i)
    out[n - 1 - i] = uint8_t((unsigned __int128)v >> (8 * std::min<size_t>(i, 15)));
  if (n > 16) {
    // Past 16 bytes the loop above only repeated byte 15 at the front, so those places are
    // overwritten with the sign. be_bytes(-2, 17) becomes sixteen FF bytes and then FE.
    for (size_t i = 0; i + 16 < n; ++i) out[i] = v < 0 ? 0xFF : 0x00;
  }
  return out;
}

// The 12-byte INTERVAL value: three 4-byte fields in the order months, days, milliseconds.
// interval(5, 3, 100) starts with 05 00 00 00 03 and has 64 hex at offset 8.
Bytes interval(uint32_t months, uint32_t days, uint32_t ms) {
  Bytes out;
  put_le(out, months);
  put_le(out, days);
  put_le(out, ms);
  return out;
}

// Fixed-length values carry no length prefix in the plain encoding, so joining them end to end
// already makes a value section or a dictionary payload.
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Calls the conversion functions directly, without pages, so that a sign or byte-order mistake
// shows here before it is mixed up with page decoding.
TEST(WideLeafConversions, EdgeCases) {
  struct Case128 {
    Bytes in;
    i128 want;
  };
  // Big-endian inputs of 1 to 16 bytes. The short ones matter most: FF FF FE has to fill the
  // missing upper bytes with ones to give -2, while 7F FF must fill them with zeros to give 32767.
  const std::vector<Case128> cases = {
      {{0xFF}, -1},
      {{0x80, 0x00}, -32768},
      {{0x7F, 0xFF}, 32767},
      {Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 1},
      {{0xFF, 0xFF, 0xFE}, -2},
      {be_bytes(-(i128(1) << 100), 16), -(i128(1) << 100)},
  };
  // The 256-bit reader has to agree with the 128-bit one on the same bytes, once that result is
  // sign-extended.
  for (const Case128& c : cases) {
    EXPECT_TRUE(decimal_from_be_bytes_128(c.in.data(), c.in.size()) == c.want);
    EXPECT_EQ(decimal_from_be_bytes_256(c.in.data(), c.in.size()), wide(c.want));
  }
  // A 17-byte value with its top bit set is negative: the 15 leading bytes of its 32-byte form are
  // 0xFF.
  Bytes v17(17, 0);
  v17[0] = 0x80;
  // The input is 80 hex followed by sixteen zero bytes, which is -2^135. `words` runs from least
  // to most significant: the zero bytes fill words 0 and 1, and the 80 is the lowest byte of word
  // 2 with sign bits above it.
  const i256 neg = decimal_from_be_bytes_256(v17.data(), 17);
  EXPECT_EQ(neg.words[3], ~uint64_t(0));
  EXPECT_EQ(neg.words[2], 0xFFFFFFFFFFFFFF80ULL);
  EXPECT_EQ(neg.words[1], 0u);
  EXPECT_EQ(neg.words[0], 0u);
  // Each conversion looks only at its own fields: the day-time one ignores the 5 months, and the
  // month one ignores the days and milliseconds. Refusing such values is up to the column read,
  // which the Intervals test covers.
  const Bytes iv = interval(5, 3, 100);
  EXPECT_EQ(interval_days_ms_from_bytes(iv.data()), (days_ms{3, 100}));
  EXPECT_EQ(interval_months_from_bytes(iv.data()), 5);
  // Sign extension of 32- and 64-bit decimals.
  EXPECT_EQ(SignExtendConversion<i256>{}(int32_t(-1)), (i256{{~0ULL, ~0ULL, ~0ULL, ~0ULL}}));
  EXPECT_EQ(SignExtendConversion<i256>{}(int32_t(2147483647)), (i256{{2147483647ULL, 0, 0, 0}}));
  // The low word keeps the bit pattern of the input, and the three upper words repeat its sign
  // bit.
  EXPECT_EQ(SignExtendConversion<i256>{}(INT64_MIN), (i256{{1ULL << 63, ~0ULL, ~0ULL, ~0ULL}}));
  EXPECT_TRUE(SignExtendConversion<i128>{}(int32_t(-1)) == i128(-1));
}

// Rows 12345 (more digits than the precision: stored unchanged), null, -1, 2147483647.
const std::vector<std::optional<int64_t>> kRows = {12345, std::nullopt, -1, 2147483647};

// Builds one V1 page that holds kRows in the given encoding, with `P` as the stored integer type.
// `present` lists just the non-null rows, because a null takes a definition level but no place in
// the value section.
template <class P>
Chunk decimal_chunk(Encoding enc) {
  const std::vector<P> present = {12345, -1, 2147483647};
  Bytes values;
  Chunk c;
  switch (enc) {
    case Encoding::Plain:
      values = plain(present);
      break;
    case Encoding::RleDictionary:
      // The dictionary order differs from the row order on purpose of the lookup: indices 2, 0, 1
      // give 12345, -1, 2147483647. Indices up to 2 need a width of 2 bits. The dictionary page
      // has to be added before the data page that uses it.
      c.dict(3, plain(std::vector<P>{-1, 2147483647, 12345}));
      values = dict_indices({2, 0, 1}, 2);
      break;
    case Encoding::DeltaBinaryPacked:
      // The deltas are -12346 and 2147483648. Less the minimum they are 0 and 2147495994, which
      // takes a full 32-bit miniblock width.
      values = delta({12345, -1, 2147483647});
      break;
    default:
      values = byte_stream_split(present);
      break;
  }
  // The page counts 4 values although the value section holds 3; the second level, 0, marks the
  // null.
  c.v1(4, enc, values, def_levels({true, false, true, true}));
  return c;
}

// Reads every chunk twice, as a 128-bit and as a 256-bit decimal, and expects the stored integers
// in both. The scale of 2 on the wider target only labels the type: 12345 stays 12345 and is not
// rescaled.
TEST(WideLeafRead, IntegerDecimalsInEveryEncoding) {
  for (Encoding enc : {Encoding::Plain, Encoding::RleDictionary, Encoding::DeltaBinaryPacked,
                       Encoding::ByteStreamSplit}) {
    SCOPED_TRACE(encoding_name(enc));
    for (K kind : {K::Int32, K::Int64}) {
      const Chunk c = kind == K::Int32 ? decimal_chunk<int32_t>(enc) : decimal_chunk<int64_t>(enc);
      const Descriptor d = leaf(phys(kind), true);
      ASSERT_OK_AND_ASSIGN(auto a, decode(c, 4, d, ArrowDataType::decimal(3, 0)));
      ASSERT_OK_AND_ASSIGN(auto b, decode(c, 4, d, ArrowDataType::decimal256(40, 2)));
      EXPECT_EQ(a->dtype(), ArrowDataType::decimal(3, 0));
      EXPECT_EQ(b->dtype(), ArrowDataType::decimal256(40, 2));
      const auto narrow = values_of<i128>(*a);
      const auto wide_values = values_of<i256>(*b);
      ASSERT_EQ(narrow.size(), kRows.size());
      for (size_t i = 0; i < kRows.size(); ++i) {
        ASSERT_EQ(narrow[i].has_value(), kRows[i].has_value()) << i;
        if (!kRows[i]) continue;
        EXPECT_TRUE(*narrow[i] == i128(*kRows[i])) << i;
        EXPECT_EQ(*wide_values[i], wide(*kRows[i])) << i;
      }
    }
  }
  // In an Int32 column a delta value outside 32 bits wraps; in an Int64 column it is kept.
  Chunk c;
  // The first value sits in the delta header and the second is reached by a delta of -2147483647.
  // Cut to 32 bits, FFFFFFFF is -1 and 80000000 is -2147483648, and the sign is extended to 128
  // bits only after that.
  c.v1(2, Encoding::DeltaBinaryPacked, delta({4294967295, 2147483648}));
  ASSERT_OK_AND_ASSIGN(auto a,
                       decode(c, 2, leaf(phys(K::Int32), false), ArrowDataType::decimal(10, 0)));
  EXPECT_EQ(values_of<i128>(*a), (std::vector<std::optional<i128>>{i128(-1), i128(-2147483648LL)}));
  ASSERT_OK_AND_ASSIGN(auto b,
                       decode(c, 2, leaf(phys(K::Int64), false), ArrowDataType::decimal(10, 0)));
  EXPECT_EQ(values_of<i128>(*b),
            (std::vector<std::optional<i128>>{i128(4294967295LL), i128(2147483648LL)}));
}

// Covers widths below, at and above the 16 bytes of a 128-bit decimal, up to the 32 bytes of a
// 256-bit one.
TEST(WideLeafRead, FixedLengthDecimals) {
  for (size_t n : {3u, 9u, 16u, 17u, 32u}) {
    SCOPED_TRACE(n);
    // For short widths this is a negative value close to the limit: with n = 3 it is -2^22, stored
    // as C0 00 00. At 17 bytes the same shift would be 134, beyond what i128 can hold, so widths
    // from 16 up use -2^120.
    const i128 big = n >= 16 ? -(i128(1) << 120) : -(i128(1) << (8 * n - 2));
    Chunk c;
    c.dict(2, cat({be_bytes(7, n), be_bytes(big, n)}));
    // Index 1 is `big` and index 0 is 7, so this page gives big, null, 7. The plain page after it
    // adds -2, which makes the reader switch from dictionary to plain values within one chunk.
    c.v1(3, Encoding::RleDictionary, dict_indices({1, 0}, 1), def_levels({true, false, true}));
    c.v1(1, Encoding::Plain, be_bytes(-2, n), def_levels({true}));
    const Descriptor d = leaf(phys(K::FixedLenByteArray, n), true);
    ASSERT_OK_AND_ASSIGN(auto b, decode(c, 4, d, ArrowDataType::decimal256(76, 0)));
    EXPECT_EQ(values_of<i256>(*b),
              (std::vector<std::optional<i256>>{wide(big), std::nullopt, wide(7), wide(-2)}));
    // Wider values do not fit the 128-bit target; RefusalsBeforeAnyPage checks the error for 17
    // bytes.
    if (n <= 16) {
      ASSERT_OK_AND_ASSIGN(auto a, decode(c, 4, d, ArrowDataType::decimal(38, 0)));
      EXPECT_EQ(values_of<i128>(*a),
                (std::vector<std::optional<i128>>{big, std::nullopt, i128(7), i128(-2)}));
    }
  }
}

// Reads 12-byte values as day-time and as year-month intervals, then swaps the two chunks between
// the targets to reach the errors.
TEST(WideLeafRead, Intervals) {
  Chunk c;
  c.v1(3, Encoding::Plain, cat({interval(0, 3, 100), interval(0, 0, 0)}),
       def_levels({true, false, true}));
  const Descriptor d = leaf(phys(K::FixedLenByteArray, 12), true);
  ASSERT_OK_AND_ASSIGN(auto a,
                       decode(c, 3, d, ArrowDataType::interval(arrow::IntervalUnit::DayTime)));
  EXPECT_EQ(values_of<days_ms>(*a),
            (std::vector<std::optional<days_ms>>{days_ms{3, 100}, std::nullopt, days_ms{0, 0}}));
  Chunk m;
  // The cast keeps the bits of -2 in the unsigned field, and the year-month read has to give the
  // signed number back.
  m.dict(2, cat({interval(5, 0, 0), interval(static_cast<uint32_t>(-2), 0, 0)}));
  m.v1(3, Encoding::RleDictionary, dict_indices({1, 0, 1}, 1));
  const Descriptor r = leaf(phys(K::FixedLenByteArray, 12), false);
  ASSERT_OK_AND_ASSIGN(auto b,
                       decode(m, 3, r, ArrowDataType::interval(arrow::IntervalUnit::YearMonth)));
  EXPECT_EQ(values_of<int32_t>(*b), (std::vector<std::optional<int32_t>>{-2, 5, -2}));
  // Fields the unit cannot hold fail the column instead of being dropped.
  EXPECT_ENGINE_ERROR(ComputeError,
                      "cannot read INTERVAL column c as Interval(DayTime): a value has months",
                      decode(m, 3, r, ArrowDataType::interval(arrow::IntervalUnit::DayTime)));
  // The first value of `c` has 3 days and 100 milliseconds. Its all-zero value could be held by
  // either unit.
  EXPECT_ENGINE_ERROR(
      ComputeError,
      "cannot read INTERVAL column c as Interval(YearMonth): a value has days or milliseconds",
      decode(c, 3, d, ArrowDataType::interval(arrow::IntervalUnit::YearMonth)));
}

TEST(WideLeafRead, RefusalsBeforeAnyPage) {
  // The pages are garbage: every refusal comes before they are read.
  Chunk c;
  c.v1(1, Encoding::Plain, Bytes{1});
  struct Case {
    ParquetPhysicalType physical;
    ArrowDataType dtype;
    const char* text;
  };
  // Each pair fails on the types alone: 17 bytes exceed a 128-bit decimal, 33 exceed a 256-bit
  // one, and the others are an interval unit, an interval width and a physical type that the
  // reader has no conversion for.
  const std::vector<Case> cases = {
      {phys(K::FixedLenByteArray, 17), ArrowDataType::decimal(38, 0),
       "not implemented: can't decode Decimal128 type from Fixed Size Byte Array of len 17"},
      {phys(K::FixedLenByteArray, 33), ArrowDataType::decimal256(76, 0),
       "Can't decode Decimal256 type from Fixed Size Byte Array of len 33"},
      {phys(K::FixedLenByteArray, 12), ArrowDataType::interval(arrow::IntervalUnit::MonthDayNano),
       "not implemented: reading parquet type FixedLenByteArray(12) to Interval(MonthDayNano) "
       "still not implemented"},
      {phys(K::FixedLenByteArray, 8), ArrowDataType::interval(arrow::IntervalUnit::DayTime),
       "not implemented: reading parquet type FixedLenByteArray(8) to Interval(DayTime) still not "
       "implemented"},
      {phys(K::ByteArray), ArrowDataType::decimal256(40, 0),
       "not implemented: reading parquet type ByteArray to Decimal256(40, 0) still not "
       "implemented"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_ENGINE_ERROR(ComputeError, k.text, decode(c, 1, leaf(k.physical, false), k.dtype));
  }
}

// Bad page contents have to come back as a ComputeError for both decimal widths.
TEST(WideLeafRead, CorruptPages) {
  const Descriptor fixed = leaf(phys(K::FixedLenByteArray, 5), false);
  const Descriptor i64 = leaf(phys(K::Int64), false);
  Bytes no_miniblocks;
  // Block size 128, 0 miniblocks, 3 values, first value 0. The header is written by hand because
  // delta() divides the block size by the miniblock count.
  for (uint64_t v : {128, 0, 3, 0}) put_uleb(no_miniblocks, v);
  struct Case {
    const char* name;
    Chunk chunk;
    // Points at one of the descriptors above, which therefore have to outlive `cases`.
    const Descriptor* d;
    int64_t n;
    const char* text;
  };
  std::vector<Case> cases;
  // Two 5-byte values need 10 bytes, and the section has 7. The std::move is there because the
  // builder methods return a reference to the temporary chunk, which would otherwise be copied.
  cases.push_back({"short fixed-length values",
                   std::move(Chunk().v1(2, Encoding::Plain, Bytes(7, 1))), &fixed, 2, ""});
  cases.push_back(
      {"delta header without miniblocks",
       std::move(Chunk().v1(3, Encoding::DeltaBinaryPacked, no_miniblocks)), &i64, 3,
       "Delta encoding header with block size 128 and 0 miniblocks per block is invalid"});
  // The dictionary has a single entry, so index 0 resolves and index 1 is the first one out of
  // range.
  cases.push_back(
      {"fixed-length index past the dictionary",
       std::move(
           Chunk().dict(1, Bytes(5, 0)).v1(2, Encoding::RleDictionary, dict_indices({0, 1}, 1))),
       &fixed, 2, "Dictionary Index is out-of-bounds"});
  cases.push_back({"integer index past the dictionary",
                   std::move(Chunk()
                                 .dict(1, plain<int64_t>({7}))
                                 .v1(2, Encoding::RleDictionary, dict_indices({0, 1}, 1))),
                   &i64, 2, "Dictionary Index is out-of-bounds"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const ArrowDataType& t :
         {ArrowDataType::decimal(12, 2), ArrowDataType::decimal256(50, 2)}) {
      EXPECT_ENGINE_ERROR(ComputeError, c.text, decode(c.chunk, c.n, *c.d, t));
    }
  }
}

// Brings the view and the large-offset arrays, text or binary, to one form so that reads into
// different targets can be compared.
std::vector<std::optional<std::string>> texts_of(const arrow::Array& a) {
  std::vector<std::optional<std::string>> out;
  const auto emit = [&](const auto& arr) {
    for (size_t i = 0; i < arr.len(); ++i) {
      // Nulls are tested before the value is read, which keeps a null apart from an empty string.
      if (arr.is_null(i)) {
        out.push_back(std::nullopt);
      } else {
        const auto v = arr.value(i);
        out.push_back(std::string(reinterpret_cast<const char*>(v.data()), v.size()));
      }
    }
  };
  // The comma runs `emit` first and then returns the filled `out`. Binary with 64-bit offsets is
  // the last type left, so it goes through the cast without a test.
  if (const auto* u = arrow::array_as<arrow::Utf8ViewArray>(a)) return emit(*u), out;
  if (const auto* b = arrow::array_as<arrow::BinaryViewArray>(a)) return emit(*b), out;
  if (const auto* l = arrow::array_as<arrow::Utf8Array<int64_t>>(a)) return emit(*l), out;
  emit(arrow::array_cast<arrow::BinaryArray<int64_t>>(a));
  return out;
}

// The view read serves as the reference for the large targets. The words mix empty and short
// strings, which a view stores inline, with one over 12 bytes, which it keeps in a data buffer.
TEST(WideLeafRead, LargeByteTargetsEqualTheViewReads) {
  const std::vector<std::string> words = {"a", "", "a value longer than twelve bytes", "zz"};
  const Descriptor str =
      leaf(phys(K::ByteArray), true, LeafLogicalType::of(LeafLogicalType::Kind::String));
  std::vector<Chunk> chunks(3);
  chunks[0].v1(5, Encoding::Plain, plain_strings(words),
               def_levels({true, true, false, true, true}));
  // Yields the long word, "a", and the long word again, so one dictionary entry is copied out
  // twice.
  chunks[1]
      .dict(2, plain_strings({words[2], words[0]}))
      .v1(3, Encoding::RleDictionary, dict_indices({0, 1, 0}, 1), def_levels({true, true, true}));
  chunks[2].v2(4, 0, Encoding::DeltaLengthByteArray, delta_length_strings(words),
               rle_hybrid({1, 1, 1, 1}, 1));
  // Rows per chunk, nulls included: the first has four words and one null.
  const int64_t rows[] = {5, 3, 4};
  for (size_t k = 0; k < chunks.size(); ++k) {
    SCOPED_TRACE(k);
    ASSERT_OK_AND_ASSIGN(auto view, decode(chunks[k], rows[k], str, ArrowDataType::utf8_view()));
    ASSERT_OK_AND_ASSIGN(auto text, decode(chunks[k], rows[k], str, ArrowDataType::large_utf8()));
    ASSERT_OK_AND_ASSIGN(auto bytes,
                         decode(chunks[k], rows[k], str, ArrowDataType::large_binary()));
    EXPECT_EQ(text->dtype(), ArrowDataType::large_utf8());
    EXPECT_EQ(bytes->dtype(), ArrowDataType::large_binary());
    EXPECT_EQ(texts_of(*text), texts_of(*view));
    EXPECT_EQ(texts_of(*bytes), texts_of(*view));
    EXPECT_EQ(text->null_count(), view->null_count());
  }
  // A text target checks UTF-8 as the view read does.
  Chunk bad;
  // C3 opens a two-byte UTF-8 sequence, and 28 is no continuation byte. The leaf has no string
  // annotation, so it is the text target that asks for the check; the binary read below accepts
  // the same bytes.
  bad.v1(1, Encoding::Plain, plain_strings({std::string("\xC3\x28", 2)}));
  EXPECT_ENGINE_ERROR(ComputeError, "String data contained invalid UTF-8",
                      decode(bad, 1, leaf(phys(K::ByteArray), false), ArrowDataType::large_utf8()));
  EXPECT_TRUE(
      decode(bad, 1, leaf(phys(K::ByteArray), false), ArrowDataType::large_binary()).has_value());
}

// An optional list of optional leaves (definition levels 0..3, repetition 0..1): rows null, [],
// [null], [x, y].
Result<arrow::ArrayRef> decode_list(ParquetPhysicalType physical, const Bytes& values,
                                    const ArrowDataType& element) {
  auto t = PrimitiveType::try_new("element", NodeRepetition::Optional, std::nullopt, std::nullopt,
                                  physical, std::nullopt);
  const Descriptor d{std::move(t).value(), 3, 1};
  Chunk c;
  // Repetition 0 starts a row and 1 continues it, so five entries make four rows. Definition 0 is
  // a null list, 1 an empty list, 2 a null element and 3 a value. Two entries are at 3, so
  // `values` has to hold two values.
  c.v1_levels(5, Encoding::Plain, values, rle_hybrid({0, 0, 0, 0, 1}, 1),
              rle_hybrid({0, 1, 2, 3, 3}, 2));
  std::vector<ColumnPages> cols;
  // The count is of level entries, 5, and not of the 4 rows.
  cols.push_back(pages_of(c, 5, d));
  const ArrowDataType dtype = ArrowDataType::large_list(arrow::Field("element", element, true));
  return decode_column(std::move(cols), {&d.primitive_type}, arrow::Field("c", dtype, true),
                       std::nullopt);
}

// Checks the rows that decode_list builds. It returns void because the fatal ASSERT_EQ needs that.
template <class T>
void expect_list(const arrow::Array& a, const std::vector<std::optional<T>>& child) {
  const auto& l = arrow::array_cast<arrow::ListArray<int64_t>>(a);
  ASSERT_EQ(l.len(), 4u);
  EXPECT_TRUE(l.is_null(0));
  // The null and the empty list add no child, so both have equal start and end offsets; the
  // validity check above tells them apart. The third row takes child 0, the null element, and the
  // fourth takes children 1 and 2.
  EXPECT_EQ(std::vector<int64_t>(l.offsets().span().begin(), l.offsets().span().end()),
            (std::vector<int64_t>{0, 0, 0, 1, 3}));
  EXPECT_EQ(values_of<T>(l.values()), child);
}

TEST(WideLeafRead, InsideLists) {
  ASSERT_OK_AND_ASSIGN(
      auto a, decode_list(phys(K::Int32), plain<int32_t>({-5, 7}), ArrowDataType::decimal(4, 2)));
  expect_list<i128>(*a, {std::nullopt, i128(-5), i128(7)});
  ASSERT_OK_AND_ASSIGN(
      auto b, decode_list(phys(K::FixedLenByteArray, 17), cat({be_bytes(-5, 17), be_bytes(7, 17)}),
                          ArrowDataType::decimal256(40, 0)));
  expect_list<i256>(*b, {std::nullopt, wide(-5), wide(7)});
  ASSERT_OK_AND_ASSIGN(auto c, decode_list(phys(K::FixedLenByteArray, 12),
                                           cat({interval(0, 1, 2), interval(0, 3, 4)}),
                                           ArrowDataType::interval(arrow::IntervalUnit::DayTime)));
  expect_list<days_ms>(*c, {std::nullopt, days_ms{1, 2}, days_ms{3, 4}});
  ASSERT_OK_AND_ASSIGN(
      auto s, decode_list(phys(K::ByteArray), plain_strings({"x", "a value longer than twelve"}),
                          ArrowDataType::large_binary()));
  // expect_list reads primitive children only, so the byte-array child is compared through
  // texts_of.
  const auto& l = arrow::array_cast<arrow::ListArray<int64_t>>(*s);
  EXPECT_EQ(texts_of(l.values()), (std::vector<std::optional<std::string>>{
                                      std::nullopt, "x", "a value longer than twelve"}));
  // The levels announce two values and the section is empty, yet the expected error is about the
  // width: inside a list, too, the type is refused first.
  EXPECT_ENGINE_ERROR(
      ComputeError, "Can't decode Decimal256 type from Fixed Size Byte Array of len 33",
      decode_list(phys(K::FixedLenByteArray, 33), Bytes{}, ArrowDataType::decimal256(76, 0)));
}

// Files DuckDB wrote (see nested_files/write_wide_files.mjs): DECIMAL(4,2) as INT32, (18,3) as
// INT64, (38,10) as FIXED_LEN_BYTE_ARRAY(16), 12-byte INTERVALs, flat and in lists.
struct DuckFile {
  explicit DuckFile(const std::string& name) {
    std::ifstream in(std::filesystem::path(VEXIL_NESTED_FILES_DIR) / name, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    md = read_file_metadata(std::span<const uint8_t>(bytes)).value();
    schema = arrow_schema_of_file(*md).value();
  }
  // Decodes one root field from the first row group only. A list is asked for by its root name,
  // and the chunks of the leaves below it are collected.
  Result<arrow::ArrayRef> column(std::string_view name) const {
    const RowGroupMetadata& rg = md->row_groups[0];
    std::vector<ChunkBytes> chunks;
    const auto under = rg.columns_under_root(name);
    for (const ColumnChunkMetadata* c : *under) {
      const auto [s, e] = c->byte_range();
      // byte_range gives a start and an end, so the length is their difference. The slice borrows
      // `bytes`, so the DuckFile has to outlive the read.
      chunks.emplace_back(c,
                          SharedBytes::borrowed(std::span<const uint8_t>(bytes).subspan(s, e - s)));
    }
    return decode_field_from_chunks(std::move(chunks), *schema->get(name), std::nullopt,
                                    rg.num_rows());
  }
  std::vector<uint8_t> bytes;
  std::optional<FileMetadata> md;
  std::optional<ArrowFieldSchema> schema;
};

// C++ has no 128-bit integer literals, so long decimals are written as text. The digits are not
// validated, and the magnitude has to fit i128 before the sign is applied; 38 nines do.
i128 parse_i128(const char* digits) {
  const bool neg = digits[0] == '-';
  i128 v = 0;
  for (const char* p = digits + (neg ? 1 : 0); *p != 0; ++p) v = v * 10 + (*p - '0');
  return neg ? -v : v;
}

// Cuts the flat child array back into rows. A null list becomes nullopt and an empty list an empty
// vector, so the two stay distinct.
template <class T>
std::vector<std::optional<std::vector<std::optional<T>>>> lists_of(const arrow::Array& a) {
  const auto& l = arrow::array_cast<arrow::ListArray<int64_t>>(a);
  const auto child = values_of<T>(l.values());
  std::vector<std::optional<std::vector<std::optional<T>>>> out;
  for (size_t i = 0; i < l.len(); ++i) {
    // Arrow leaves the offsets of a null row without meaning, so they are not used.
    if (l.is_null(i)) {
      out.push_back(std::nullopt);
      continue;
    }
    const auto [s, e] = l.offsets().start_end(i);
    out.push_back(std::vector<std::optional<T>>(child.begin() + s, child.begin() + e));
  }
  return out;
}

// Compares unscaled integers: in DECIMAL(4,2), 1234 stands for 12.34 and -1 for -0.01.
TEST(WideLeafFileTest, DuckDbDecimalsAndIntervals) {
  const DuckFile f("decimals.parquet");
  EXPECT_EQ(f.schema->get("d4")->dtype, ArrowDataType::decimal(4, 2));
  EXPECT_EQ(f.schema->get("d38")->dtype, ArrowDataType::decimal(38, 10));
  EXPECT_EQ(f.schema->get("iv")->dtype, ArrowDataType::interval(arrow::IntervalUnit::DayTime));
  using V = std::vector<std::optional<i128>>;
  ASSERT_OK_AND_ASSIGN(auto d4, f.column("d4"));
  EXPECT_EQ(values_of<i128>(*d4), (V{i128(1234), std::nullopt, i128(-1), i128(9999)}));
  ASSERT_OK_AND_ASSIGN(auto d18, f.column("d18"));
  EXPECT_EQ(values_of<i128>(*d18),
            (V{i128(123456789012345678LL), std::nullopt, i128(-999999999999999999LL), i128(0)}));
  ASSERT_OK_AND_ASSIGN(auto d38, f.column("d38"));
  EXPECT_EQ(values_of<i128>(*d38),
            (V{parse_i128("12345678901234567890123456780123456789"), std::nullopt, i128(-1),
               parse_i128("99999999999999999999999999999999999999")}));
  ASSERT_OK_AND_ASSIGN(auto iv, f.column("iv"));
  // 40 days stay 40 days and are not carried into months, and 86399999 is one millisecond short of
  // a day.
  EXPECT_EQ(values_of<days_ms>(*iv),
            (std::vector<std::optional<days_ms>>{days_ms{3, 100}, std::nullopt,
                                                 days_ms{40, 86399999}, days_ms{0, 0}}));

  using L = std::vector<std::optional<i128>>;
  ASSERT_OK_AND_ASSIGN(auto l_d4, f.column("l_d4"));
  EXPECT_EQ(lists_of<i128>(*l_d4),
            (std::vector<std::optional<L>>{L{i128(150), std::nullopt, i128(-9999)}, std::nullopt,
                                           L{}, L{i128(50)}}));
  ASSERT_OK_AND_ASSIGN(auto l_d38, f.column("l_d38"));
  EXPECT_EQ(lists_of<i128>(*l_d38),
            (std::vector<std::optional<L>>{
                L{-parse_i128("12345678901234567890123456780123456789"), i128(0)}, std::nullopt,
                L{std::nullopt}, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(auto l_iv, f.column("l_iv"));
  using I = std::vector<std::optional<days_ms>>;
  EXPECT_EQ(lists_of<days_ms>(*l_iv),
            (std::vector<std::optional<I>>{I{days_ms{1, 0}, std::nullopt}, std::nullopt, I{},
                                           I{days_ms{2, 1}}}));

  // A month in a day-time interval fails the column.
  const DuckFile m("interval_months.parquet");
  EXPECT_ENGINE_ERROR(ComputeError,
                      "cannot read INTERVAL column iv as Interval(DayTime): a value has months",
                      m.column("iv"));
}

}  // namespace
}  // namespace vexil::parquet
