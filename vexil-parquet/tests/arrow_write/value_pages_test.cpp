/// Tests of the value writers of flat pages: levels, PLAIN bytes per type, statistics, encoding
/// refusals and page headers.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexil-arrow/array/null/null.h"
#include "vexil-parquet/parquet/arrow/write/binary/basic.h"
#include "vexil-parquet/parquet/arrow/write/boolean/basic.h"
#include "vexil-parquet/parquet/arrow/write/flat.h"
#include "vexil-parquet/parquet/arrow/write/primitive/basic.h"
#include "vexil-parquet/parquet/arrow/write/utils.h"
#include "vexil-parquet/tests/arrow_write/support.h"

namespace vexil::parquet {
namespace {

using namespace testing;
using K = ParquetPhysicalType::Kind;
using T = arrow::ArrowDataType;

// All other options keep their defaults, and the tests lean on them: bounds and null count are
// written, the distinct count is not.
PageWriteOptions opts(DataPageVersion v = DataPageVersion::V1) {
  PageWriteOptions o;
  o.version = v;
  return o;
}

// Encodes one flat page and unwraps it. An error is recorded with its text and a default page is
// returned, so later checks in the test may fail as well; the first message is the one to read.
// Tests of refusals call encode_flat_page directly for this reason.
ExpandedDataPage flat(const arrow::Array& a, PrimitiveType t, Encoding e = Encoding::Plain,
                      PageWriteOptions o = opts()) {
  auto r = encode_flat_page(a, std::move(t), o, e);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
  return r ? std::get<ExpandedDataPage>(std::move(*r)) : ExpandedDataPage{};
}

TEST(FlatLevelsTest, DefinitionLevelPrefixes) {
  struct Case {
    const char* name;
    bool optional;
    size_t length;
    DataPageVersion version;
    Bytes bytes;
  };
  // The levels are a single run: a header byte with the count shifted left by one, then the level.
  // Three values give 3 << 1 = 0x06 and 0x01. Version 1 puts the length of the run bytes in front,
  // here 2 as four little-endian bytes; version 2 leaves that prefix out. An empty optional page
  // still writes a run, of count 0, while a required leaf writes nothing at all.
  const Case cases[] = {{"v1 three", true, 3, DataPageVersion::V1, {0x02, 0, 0, 0, 0x06, 0x01}},
                        {"v2 three", true, 3, DataPageVersion::V2, {0x06, 0x01}},
                        {"v1 empty", true, 0, DataPageVersion::V1, {0x02, 0, 0, 0, 0x00, 0x01}},
                        {"required", false, 3, DataPageVersion::V1, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out;
    // The null pointer in the place of the validity means that no slot is null, so each level is
    // 1.
    encode_flat_def_levels(out, c.optional, nullptr, c.length, c.version);
    EXPECT_EQ(out, c.bytes);
  }
  // Version 2 records the level length in the header; the values follow it.
  const auto a = prim<int32_t>({1, 2, 3});
  ExpandedDataPage p = flat(a, leaf_type(K::Int32), Encoding::Plain, opts(DataPageVersion::V2));
  EXPECT_EQ(v2(p).definition_levels_byte_length, 2);
  EXPECT_EQ(v2(p).is_compressed, false);
  // Skips the two level bytes, which have no length prefix in version 2.
  EXPECT_EQ(tail(payload(p), 2), (Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
}

TEST(PrimitivePagesTest, PlainBytesPerType) {
  // Four prefix bytes, one run header and one level. This holds while the levels are one run of
  // fewer than 64 values, since a longer run needs a second header byte. Pages that mix nulls and
  // values must read the length from the prefix instead.
  const size_t levels = 6;  // V1 prefix and one run of ones
  // Parquet has no 8 or 16 bit storage, so narrow integers widen to Int32. Signed ones extend the
  // sign, -1 becoming four 0xFF bytes, and unsigned ones fill with zeros, as the next two lines
  // show.
  EXPECT_EQ(tail(payload(flat(prim<int8_t>({-1}), leaf_type(K::Int32))), levels), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(tail(payload(flat(prim<uint8_t>({255}), leaf_type(K::Int32))), levels), (Bytes{0xFF, 0, 0, 0}));
  EXPECT_EQ(tail(payload(flat(prim<uint16_t>({65535}), leaf_type(K::Int32))), levels), (Bytes{0xFF, 0xFF, 0, 0}));
  // The top bit is set, so the value does not fit a signed Int64; the bits are stored unchanged.
  EXPECT_EQ(tail(payload(flat(prim<uint64_t>({uint64_t(1) << 63}), leaf_type(K::Int64))), levels),
            (Bytes{0, 0, 0, 0, 0, 0, 0, 0x80}));

  // Unsigned order picks 4294967295 as the maximum; it is stored as the Int32 -1.
  ExpandedDataPage u32 = flat(prim<uint32_t>({1, 4294967295u}), leaf_type(K::Int32));
  EXPECT_EQ(tail(payload(u32), levels), (Bytes{1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(v1(u32).statistics->min_value, le<int32_t>(1));
  EXPECT_EQ(v1(u32).statistics->max_value, le<int32_t>(-1));
  EXPECT_EQ(v1(u32).statistics->null_count, 0);
  EXPECT_FALSE(v1(u32).statistics->distinct_count.has_value());

  // Null slots are left out of an optional leaf's values.
  ExpandedDataPage opt = flat(prim<int32_t>({5, std::nullopt, 7}), leaf_type(K::Int32));
  // The count in the header includes the null slot, although two values are stored.
  EXPECT_EQ(v1(opt).num_values, 3);
  const Bytes p = payload(opt);
  // Reads the low byte of the four-byte length prefix, which is enough for level data shorter than
  // 256 bytes.
  const uint32_t level_len = uint32_t(p[0]);
  EXPECT_EQ(tail(p, 4 + level_len), (Bytes{5, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(v1(opt).statistics->null_count, 1);

  ExpandedDataPage all_null = flat(prim<int64_t>({std::nullopt, std::nullopt}), leaf_type(K::Int64));
  EXPECT_FALSE(v1(all_null).statistics->min_value.has_value());
  EXPECT_EQ(v1(all_null).statistics->null_count, 2);
  // Prefix and one run of zeros, with no value bytes behind them.
  EXPECT_EQ(payload(all_null).size(), 6u);

  // Required leaves have no levels.
  EXPECT_EQ(payload(flat(prim<int32_t>({5, 7}), leaf_type(K::Int32, false))), (Bytes{5, 0, 0, 0, 7, 0, 0, 0}));

  // Floats: the requested encoding is ignored; bounds skip NaN, equal values keep the later.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  ExpandedDataPage f = flat(prim<double>({1.0, nan, 3.0}), leaf_type(K::Double), Encoding::DeltaBinaryPacked);
  EXPECT_EQ(v1(f).encoding, format::Encoding::PLAIN);
  EXPECT_EQ(v1(f).statistics->min_value, le(1.0));
  EXPECT_EQ(v1(f).statistics->max_value, le(3.0));
  ExpandedDataPage nans = flat(prim<double>({nan, nan}), leaf_type(K::Double));
  EXPECT_FALSE(v1(nans).statistics->max_value.has_value());
  // The two zeros compare equal, so the later one replaces the earlier as a bound. le() compares
  // bits, which is how the test tells -0.0 from 0.0; the swapped input below must therefore give
  // the other sign.
  ExpandedDataPage z = flat(prim<float>({0.0f, -0.0f}), leaf_type(K::Float));
  EXPECT_EQ(v1(z).statistics->min_value, le(-0.0f));
  EXPECT_EQ(v1(z).statistics->max_value, le(-0.0f));
  ExpandedDataPage z2 = flat(prim<float>({-0.0f, 0.0f}), leaf_type(K::Float));
  EXPECT_EQ(v1(z2).statistics->max_value, le(0.0f));

  // Unlike floats, integers do not fall back to PLAIN: an encoding they cannot write is an error.
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Encoding integer as ByteStreamSplit",
                      encode_flat_page(prim<int16_t>({1}), leaf_type(K::Int32), opts(), Encoding::ByteStreamSplit));
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Encoding integer as Rle",
                      encode_flat_page(prim<int32_t>({1}), leaf_type(K::Int32), opts(), Encoding::Rle));
}

TEST(PrimitivePagesTest, StatisticsFlags) {
  PageWriteOptions o = opts();
  // With a single flag on, the header still gets a statistics struct, and the fields that were not
  // asked for are absent. With none() below, the struct itself is left out.
  o.statistics = StatisticsOptions{false, false, true, false};
  ExpandedDataPage only_distinct = flat(prim<int32_t>({1, 2}), leaf_type(K::Int32), Encoding::Plain, o);
  ASSERT_TRUE(v1(only_distinct).statistics.has_value());
  EXPECT_FALSE(v1(only_distinct).statistics->null_count.has_value());
  EXPECT_FALSE(v1(only_distinct).statistics->min_value.has_value());
  o.statistics = StatisticsOptions::none();
  EXPECT_FALSE(v1(flat(prim<int32_t>({1}), leaf_type(K::Int32), Encoding::Plain, o)).statistics.has_value());
}

TEST(BytePagesTest, BinaryAndViews) {
  // A null and an empty string must stay apart. The empty string writes a length of 0, the null
  // writes no value bytes, and the levels alone record it.
  const auto text = large_texts({"ab", std::nullopt, ""});
  ExpandedDataPage p = flat(text, leaf_type(K::ByteArray));
  const Bytes b = payload(p);
  EXPECT_EQ(tail(b, 4 + b[0]), (Bytes{2, 0, 0, 0, 'a', 'b', 0, 0, 0, 0}));
  EXPECT_EQ(v1(p).num_values, 3);
  ExpandedDataPage v = flat(texts({"ab", std::nullopt, ""}), leaf_type(K::ByteArray));
  // The view and the offset layout hold the same values, so their pages must be equal byte for
  // byte, levels included.
  EXPECT_EQ(payload(v), b);
  // Long view values come from the data buffers.
  const std::string long_value(20, 'z');
  ExpandedDataPage lv = flat(texts({long_value}), leaf_type(K::ByteArray, false));
  // Four length bytes and 20 data bytes; the length then overwrites the first four.
  Bytes want(24, 'z');
  want[0] = 20;
  want[1] = want[2] = want[3] = 0;
  EXPECT_EQ(payload(lv), want);

  // Bounds follow byte order and not length: "ab" comes before "abc", and both come before "b".
  // The input starts with the largest value, so taking the first as the minimum would fail.
  ExpandedDataPage s = flat(texts({"b", "ab", "abc"}), leaf_type(K::ByteArray));
  EXPECT_EQ(v1(s).statistics->min_value, (Bytes{'a', 'b'}));
  EXPECT_EQ(v1(s).statistics->max_value, (Bytes{'b'}));
  ExpandedDataPage none = flat(texts({std::nullopt}), leaf_type(K::ByteArray));
  EXPECT_FALSE(v1(none).statistics->max_value.has_value());
  EXPECT_EQ(v1(none).statistics->null_count, 1);

  // The message names the binary type beneath the text type, LargeBinary here and BinaryView for
  // the views.
  EXPECT_ENGINE_ERROR(InvalidOperation, "Datatype LargeBinary cannot be encoded by DeltaByteArray encoding",
                      encode_flat_page(text, leaf_type(K::ByteArray), opts(), Encoding::DeltaByteArray));
  EXPECT_ENGINE_ERROR(InvalidOperation, "Datatype BinaryView cannot be encoded by DeltaByteArray encoding",
                      encode_flat_page(texts({"a"}), leaf_type(K::ByteArray), opts(), Encoding::DeltaByteArray));
}

// Without a length, or with one no value reaches (SIZE_MAX among them), the page's bounds are its
// values whole and unflagged, on both byte-string layouts.
TEST(BytePagesTest, BoundsWithinTheLengthStayWhole) {
  // Both strings are exactly 100 bytes long and differ in the first byte, so the order is clear
  // and a shortened bound would show.
  const std::string low = "a" + std::string(99, 'q'), high = "z" + std::string(99, 'q');
  const Bytes want_min(low.begin(), low.end()), want_max(high.begin(), high.end());
  // A length of 100 equals the size of the values and pins the edge: a value as long as the limit
  // is not cut. The two values near SIZE_MAX would expose arithmetic on the length that wraps
  // around.
  for (const std::optional<size_t> length : {std::optional<size_t>(), std::optional<size_t>(SIZE_MAX),
                                             std::optional<size_t>(SIZE_MAX - 1), std::optional<size_t>(100)}) {
    SCOPED_TRACE(length ? std::to_string(*length) : "none");
    PageWriteOptions o = opts();
    o.statistics.bound_length = length;
    for (const ExpandedDataPage& p : {flat(texts({high, low}), leaf_type(K::ByteArray), Encoding::Plain, o),
                                      flat(large_texts({high, low}), leaf_type(K::ByteArray), Encoding::Plain, o)}) {
      const format::Statistics& s = *v1(p).statistics;
      EXPECT_EQ(s.min_value, want_min);
      EXPECT_EQ(s.max_value, want_max);
      // The exactness flags must be absent, not set to true, when no bound was shortened.
      EXPECT_FALSE(s.is_min_value_exact.has_value());
      EXPECT_FALSE(s.is_max_value_exact.has_value());
      EXPECT_FALSE(p.upper_bound_dropped);
    }
  }
}

TEST(BooleanPagesTest, PlainRleAndStatistics) {
  const auto opt = arrow::BooleanArray::from_options(std::vector<std::optional<bool>>{true, std::nullopt, false, true});
  ExpandedDataPage p = flat(opt, leaf_type(K::Boolean));
  const Bytes b = payload(p);
  // The valid values are true, false, true. Packed from the lowest bit up they give binary 101, or
  // 0x05; the null takes no bit.
  EXPECT_EQ(tail(b, 4 + b[0]), Bytes{0x05});
  EXPECT_EQ(v1(p).num_values, 4);
  EXPECT_EQ(v1(p).statistics->null_count, 1);
  // Nine true values fill one byte and the lowest bit of a second.
  EXPECT_EQ(payload(flat(arrow::BooleanArray::full(9, true), leaf_type(K::Boolean, false))), (Bytes{0xFF, 0x01}));

  ExpandedDataPage rle = flat(opt, leaf_type(K::Boolean), Encoding::Rle);
  const Bytes r = payload(rle);
  const Bytes values = tail(r, 4 + r[0]);
  // Run-length encoded booleans have a four-byte length of their own in front, after the levels.
  // It counts the bytes that follow it, hence the 4 taken off.
  EXPECT_EQ(size_t(values[0]), values.size() - 4);
  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Encoding boolean as DeltaBinaryPacked",
                      encode_flat_page(opt, leaf_type(K::Boolean), opts(), Encoding::DeltaBinaryPacked));

  PageWriteOptions all = opts();
  all.statistics.distinct_count = true;
  // [true, null, true] whose null slot holds a 0 bit: bounds over every value bit.
  const auto hidden = arrow::BooleanArray::new_unchecked(
      T::boolean(), arrow::BooleanArray::from_options(std::vector<std::optional<bool>>{true, false, true}).values(),
      arrow::BooleanArray::from_options(std::vector<std::optional<bool>>{true, false, true}).values());
  // The distinct count looks at the valid slots, which are all true, and gives 1. The bounds take
  // in the hidden 0 bit, so the minimum is 0: wider than the valid values need, but still a bound
  // for them.
  const format::Statistics s = boolean_statistics(hidden, all.statistics);
  EXPECT_EQ(s.null_count, 1);
  EXPECT_EQ(s.distinct_count, 1);
  EXPECT_EQ(s.max_value, Bytes{1});
  EXPECT_EQ(s.min_value, Bytes{0});
  // With no valid value there is no bound, and the distinct count is present as 0.
  const format::Statistics nulls =
      boolean_statistics(arrow::BooleanArray::from_options(std::vector<std::optional<bool>>{std::nullopt}), all.statistics);
  EXPECT_FALSE(nulls.max_value.has_value());
  EXPECT_EQ(nulls.distinct_count, 0);
}

TEST(FlatRoutesTest, ConversionsAndRefusals) {
  // Decimals: narrow precisions as integers, wide ones as big-endian fixed bytes.
  const auto dec9 = prim_typed<arrow::i128>({12345}, T::decimal(9, 2));
  EXPECT_EQ(tail(payload(flat(dec9, leaf_type(K::Int32))), 6), le<int32_t>(12345));
  const auto dec10 = prim_typed<arrow::i128>({7}, T::decimal(10, 0));
  EXPECT_EQ(tail(payload(flat(dec10, leaf_type(K::Int64))), 6), le<int64_t>(7));
  // From 19 digits on, the value is cut to the width of the leaf in two's complement, so -1 is
  // nine 0xFF bytes. The bounds use the same form as the values.
  const auto dec19 = prim_typed<arrow::i128>({-1}, T::decimal(19, 0));
  ExpandedDataPage d19 = flat(dec19, leaf_type(K::FixedLenByteArray, true, 9));
  EXPECT_EQ(tail(payload(d19), 6), Bytes(9, 0xFF));
  EXPECT_EQ(v1(d19).statistics->max_value, Bytes(9, 0xFF));
  // An interval is three little-endian 32-bit numbers: months, days and milliseconds. Fourteen
  // months fill the first and leave the others 0.
  const auto ym = prim_typed<int32_t>({14}, T::interval(arrow::IntervalUnit::YearMonth));
  EXPECT_EQ(tail(payload(flat(ym, leaf_type(K::FixedLenByteArray, true, 12))), 6),
            (Bytes{0x0E, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

  ExpandedDataPage nulls = flat(arrow::NullArray::of_len(5), leaf_type(K::Int32));
  EXPECT_EQ(v1(nulls).num_values, 5);
  EXPECT_EQ(v1(nulls).statistics->null_count, 5);
  const Bytes np = payload(nulls);
  // A Null column has levels and no values, so the page ends where its level data ends.
  EXPECT_EQ(np.size(), 4u + np[0]);

  EXPECT_ENGINE_ERROR(ComputeError, "not yet implemented: Writing parquet pages for data type Float16",
                      encode_flat_page(prim<arrow::float16>({arrow::float16{0}}), leaf_type(K::Int32), opts(),
                                       Encoding::Plain));
  // The refusal depends on the type alone: even an empty array of 32-bit offset text is turned
  // down.
  EXPECT_ENGINE_ERROR(ComputeError, "Writing parquet pages for data type Utf8",
                      encode_flat_page(arrow::Utf8Array<int32_t>::new_empty(T::utf8()), leaf_type(K::ByteArray),
                                       opts(), Encoding::Plain));
}

TEST(FlatRoutesTest, FixedLengthLayouts) {
  using arrow::i128;
  using arrow::i256;
  // Joins the slots into one run of bytes, which is enough to compare since the cases hold one
  // value each.
  const auto bytes_of = [](const arrow::FixedSizeBinaryArray& a) {
    return Bytes(a.values().span().begin(), a.values().span().end());
  };
  // -2 in 32 big-endian bytes: all ones except for the last byte, 0xFE.
  Bytes minus_two(31, 0xFF);
  minus_two.push_back(0xFE);
  // 2^130 + 7: past 128 bits, so the narrow form keeps only the low 7.
  const i256 wide{{7, 0, 4, 0}};
  struct Case {
    const char* name;
    arrow::FixedSizeBinaryArray got;
    Bytes want;
  };
  // Decimals are written with the highest byte first, so 256 in two bytes is 01 00, while the
  // parts of an interval are little-endian. The day-time form leaves the months at 0 and puts the
  // days in the second number and the milliseconds in the third.
  const Case cases[] = {
      {"decimal 1, width 1", decimal_to_fixed_bytes(prim<i128>({1}), 1), {0x01}},
      {"decimal -1, width 3", decimal_to_fixed_bytes(prim<i128>({-1}), 3), {0xFF, 0xFF, 0xFF}},
      {"decimal 256, width 2", decimal_to_fixed_bytes(prim<i128>({256}), 2), {0x01, 0x00}},
      {"decimal256 past 128 bits, width 2", decimal256_low_to_fixed_bytes(prim<i256>({wide}), 2), {0x00, 0x07}},
      {"decimal256 -2, 32 bytes", decimal256_to_fixed_bytes(prim<i256>({arrow::i256_from_i128(-2)})), minus_two},
      {"day-time (1, 2)", interval_day_time_to_fixed_bytes(prim<arrow::days_ms>({arrow::days_ms{1, 2}})),
       {0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}},
      {"year-month 14", interval_year_month_to_fixed_bytes(prim<int32_t>({14})), {14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bytes_of(c.got), c.want);
  }
  // Decimal256 pages: low bits for narrow precisions, 32 bytes from precision 39; intervals of both
  // units as 12 bytes; an empty Null column as an empty all-null Int32 page.
  const auto d256 = [](i128 v, size_t p) { return prim_typed<i256>({arrow::i256_from_i128(v)}, T::decimal256(p, 0)); };
  EXPECT_EQ(tail(payload(flat(d256(-5, 9), leaf_type(K::Int32))), 6), le<int32_t>(-5));
  EXPECT_EQ(tail(payload(flat(d256(-5, 18), leaf_type(K::Int64))), 6), le<int64_t>(-5));
  EXPECT_EQ(tail(payload(flat(d256(-1, 38), leaf_type(K::FixedLenByteArray, true, 16))), 6), Bytes(16, 0xFF));
  EXPECT_EQ(tail(payload(flat(d256(-2, 39), leaf_type(K::FixedLenByteArray, true, 32))), 6), minus_two);
  // 500 milliseconds are 0x01F4, stored as F4 01.
  const auto dt = prim_typed<arrow::days_ms>({arrow::days_ms{3, 500}}, T::interval(arrow::IntervalUnit::DayTime));
  EXPECT_EQ(tail(payload(flat(dt, leaf_type(K::FixedLenByteArray, true, 12))), 6),
            (Bytes{0, 0, 0, 0, 0x03, 0, 0, 0, 0xF4, 0x01, 0, 0}));
  ExpandedDataPage empty = flat(arrow::NullArray::of_len(0), leaf_type(K::Int32));
  EXPECT_EQ(v1(empty).num_values, 0);
}

}  // namespace
}  // namespace vexil::parquet
