/// Tests of the typed statistics: thrift conversions with their size checks and exactness flags,
/// and the reduction of page statistics into chunk statistics.
#include "vexil-parquet/parquet/statistics/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "vexil-testing/testing.h"

namespace vexil::parquet {
namespace {

using Bytes = std::vector<uint8_t>;
using K = ParquetPhysicalType::Kind;

// The column has no annotation, so the physical type alone decides which typed statistics are
// produced.
PrimitiveType leaf(ParquetPhysicalType physical) {
  return PrimitiveType{FieldInfo{NameStr("c"), NodeRepetition::Optional, std::nullopt}, std::nullopt, std::nullopt,
                       physical};
}

template <class T>
std::string error_text(const ParquetResult<T>& r) {
  return r.has_value() ? std::string("<ok>") : r.error().text();
}

TEST(StatisticsTest, FromThriftChecksSizesAndExactness) {
  // The max comes before the min, in the order in which the conversion checks them.
  struct Case {
    const char* name;
    ParquetPhysicalType physical;
    std::optional<Bytes> max, min;
    const char* error;  // nullptr: accepted
  };
  const char* max_text = "The max_value of statistics MUST be plain encoded";
  const char* min_text = "The min_value of statistics MUST be plain encoded";
  // A bound must have exactly the plain-encoded size of its type: 1 byte for BOOLEAN, 4 for INT32,
  // 12 for INT96 and the declared length for fixed arrays. BYTE_ARRAY bounds may have any length,
  // zero included. When both bounds are wrong, as in the BOOLEAN row, the error names the max.
  const Case cases[] = {
      {"int32 8-byte max", {K::Int32, 0}, Bytes(8), std::nullopt, max_text},
      {"int32 2-byte min", {K::Int32, 0}, Bytes(4), Bytes(2), min_text},
      {"boolean both wrong", {K::Boolean, 0}, Bytes(2), Bytes(3), max_text},
      {"fixed 16 with 15", ParquetPhysicalType::fixed_len_byte_array(16), Bytes(15), Bytes(15), max_text},
      {"int96 12 bytes", {K::Int96, 0}, Bytes(12), Bytes(12), nullptr},
      {"binary any length", {K::ByteArray, 0}, Bytes{}, Bytes(40), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    format::Statistics s;
    s.max_value = c.max;
    s.min_value = c.min;
    // No fixed-size type in the table is 99 bytes long, so checking this value would turn the
    // accepted INT96 row into an error.
    s.max = Bytes(99);  // the legacy bounds are never read
    auto r = statistics_from_thrift(s, leaf(c.physical));
    EXPECT_EQ(error_text(r), c.error ? c.error : "<ok>");
  }
  // Only the min is flagged as inexact, so it is dropped while the max stays. A missing flag does
  // not count as inexact. The bytes are little-endian, so 7, 0, 0, 0 reads as 7.
  format::Statistics inexact;
  inexact.min_value = Bytes{1, 0, 0, 0};
  inexact.max_value = Bytes{7, 0, 0, 0};
  inexact.is_min_value_exact = false;
  ASSERT_OK_AND_ASSIGN(Statistics typed, to_engine_result(statistics_from_thrift(inexact, leaf({K::Int32, 0}))));
  // std::get throws if the variant holds another type, so this line also checks that INT32 maps to
  // int32_t. The reference points into typed.
  const auto& p = std::get<PrimitiveStatistics<int32_t>>(typed.base());
  EXPECT_FALSE(p.min_value.has_value());
  EXPECT_EQ(p.max_value, 7);

  // Binary bounds survive a round trip, the empty one included.
  format::Statistics b;
  b.null_count = 3;
  b.distinct_count = 2;
  b.max_value = Bytes{};
  b.min_value = Bytes{'a'};
  const format::Statistics back = binary_statistics_to_thrift(binary_statistics_from_thrift(b, leaf({K::ByteArray, 0})));
  // An empty bound is a real value, the smallest byte string, and must not turn into an absent
  // one; comparing with nullopt would fail here.
  EXPECT_EQ(back.max_value, Bytes{});
  EXPECT_EQ(back.min_value, Bytes{'a'});
  EXPECT_EQ(back.null_count, 3);
  EXPECT_EQ(back.distinct_count, 2);
  // Writing fills only max_value and min_value, and leaves the legacy bound and the exactness flag
  // unset.
  EXPECT_FALSE(back.max.has_value());
  EXPECT_FALSE(back.is_max_value_exact.has_value());

  // The members are null count, distinct count, max and min, so true is the max and becomes the
  // byte 1.
  const format::Statistics bools = boolean_statistics_to_thrift(BooleanStatistics{1, 1, true, false});
  EXPECT_EQ(bools.max_value, Bytes{1});
  EXPECT_EQ(bools.min_value, Bytes{0});
}

// Returns an optional because a page may lack statistics, and the reduction takes a list of such
// optionals.
std::optional<Statistics> i64(std::optional<int64_t> min, std::optional<int64_t> max, std::optional<int64_t> nulls,
                              std::optional<int64_t> distinct) {
  return Statistics(PrimitiveStatistics<int64_t>{leaf({K::Int64, 0}), nulls, distinct, min, max});
}
std::optional<Statistics> f64(std::optional<double> min, std::optional<double> max) {
  return Statistics(PrimitiveStatistics<double>{leaf({K::Double, 0}), 0, std::nullopt, min, max});
}
// BinaryStatistics stores the max before the min, the reverse of PrimitiveStatistics and of this
// helper's arguments, so the two are swapped here.
std::optional<Statistics> bin(std::string min, std::string max) {
  return Statistics(BinaryStatistics{leaf({K::ByteArray, 0}), 0, std::nullopt, Bytes(max.begin(), max.end()),
                                     Bytes(min.begin(), min.end())});
}

TEST(StatisticsTest, ReducePages) {
  // Having no pages is not an error: the call succeeds and holds no statistics.
  ASSERT_OK_AND_ASSIGN(auto none, to_engine_result(reduce_page_statistics({})));
  EXPECT_FALSE(none.has_value());

  // The smaller min of 5 and -2 and the larger max of 9 and 7 win. The null counts add up with the
  // unknown one skipped, giving 1. Distinct counts of 3 and 4 cannot be combined, since the pages
  // may share values, so the result has none.
  std::vector<std::optional<Statistics>> ints = {i64(5, 9, 1, 3), i64(-2, 7, std::nullopt, 4)};
  ASSERT_OK_AND_ASSIGN(auto r, to_engine_result(reduce_page_statistics(ints)));
  const auto& p = std::get<PrimitiveStatistics<int64_t>>(r->base());
  EXPECT_EQ(p.min_value, -2);
  EXPECT_EQ(p.max_value, 9);
  EXPECT_EQ(p.null_count, 1);
  EXPECT_FALSE(p.distinct_count.has_value());

  // A single page with statistics keeps them whole, its distinct count included.
  std::vector<std::optional<Statistics>> one = {std::nullopt, i64(1, 2, 0, 2), std::nullopt};
  ASSERT_OK_AND_ASSIGN(auto single, to_engine_result(reduce_page_statistics(one)));
  EXPECT_EQ(std::get<PrimitiveStatistics<int64_t>>(single->base()).distinct_count, 2);

  // When one value is a prefix of the other, the shorter one sorts first.
  std::vector<std::optional<Statistics>> prefixes = {bin("ab", "ab"), bin("abc", "abc")};
  ASSERT_OK_AND_ASSIGN(auto pb, to_engine_result(reduce_page_statistics(prefixes)));
  EXPECT_EQ(std::get<BinaryStatistics>(pb->base()).min_value, (Bytes{'a', 'b'}));
  EXPECT_EQ(std::get<BinaryStatistics>(pb->base()).max_value, (Bytes{'a', 'b', 'c'}));
  // The first differing byte decides before the length does, so "abc" is below "b".
  std::vector<std::optional<Statistics>> order = {bin("b", "b"), bin("abc", "abc")};
  ASSERT_OK_AND_ASSIGN(auto ob, to_engine_result(reduce_page_statistics(order)));
  EXPECT_EQ(std::get<BinaryStatistics>(ob->base()).min_value, (Bytes{'a', 'b', 'c'}));
  EXPECT_EQ(std::get<BinaryStatistics>(ob->base()).max_value, (Bytes{'b'}));

  // The third member is the max. Maxima of false and true give true, and minima of true and false
  // give false.
  std::vector<std::optional<Statistics>> bools = {Statistics(BooleanStatistics{0, std::nullopt, false, true}),
                                                  Statistics(BooleanStatistics{0, std::nullopt, true, false})};
  ASSERT_OK_AND_ASSIGN(auto rb, to_engine_result(reduce_page_statistics(bools)));
  EXPECT_EQ(std::get<BooleanStatistics>(rb->base()).max_value, true);
  EXPECT_EQ(std::get<BooleanStatistics>(rb->base()).min_value, false);

  // Both pages use the same C++ struct, so only the length in the physical type tells them apart,
  // and that is enough to refuse the reduction.
  std::vector<std::optional<Statistics>> widths = {
      Statistics(FixedLenStatistics{leaf(ParquetPhysicalType::fixed_len_byte_array(4)), 0, {}, Bytes(4), Bytes(4)}),
      Statistics(FixedLenStatistics{leaf(ParquetPhysicalType::fixed_len_byte_array(8)), 0, {}, Bytes(8), Bytes(8)})};
  EXPECT_EQ(error_text(reduce_page_statistics(widths)), "The statistics do not have the same dtype");
  std::vector<std::optional<Statistics>> mixed = {i64(1, 1, 0, {}), f64(1, 1)};
  EXPECT_EQ(error_text(reduce_page_statistics(mixed)), "The statistics do not have the same dtype");
}

TEST(StatisticsTest, FloatChunkBoundsSkipNan) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each bound is NaN in one page, once in the first and once in the second, so the result must
  // not depend on where the NaN comes. Every ordered comparison with NaN is false, so a plain min
  // or max could keep it.
  std::vector<std::optional<Statistics>> pages = {f64(nan, 2.0), f64(1.0, nan)};
  ASSERT_OK_AND_ASSIGN(auto r, to_engine_result(reduce_page_statistics(pages)));
  const auto& p = std::get<PrimitiveStatistics<double>>(r->base());
  EXPECT_EQ(p.min_value, 1.0);
  EXPECT_EQ(p.max_value, 2.0);
  // With nothing but NaN there is no usable bound, so both are absent rather than NaN, while the
  // reduction itself still succeeds.
  std::vector<std::optional<Statistics>> all_nan = {f64(nan, nan), f64(nan, nan)};
  ASSERT_OK_AND_ASSIGN(auto n, to_engine_result(reduce_page_statistics(all_nan)));
  EXPECT_FALSE(std::get<PrimitiveStatistics<double>>(n->base()).min_value.has_value());
  EXPECT_FALSE(std::get<PrimitiveStatistics<double>>(n->base()).max_value.has_value());
}

}  // namespace
}  // namespace vexil::parquet
