/// Tests of the Column typed views, forwarded operations, value iteration, reductions and size estimates.
#include "vexil-core/frame/column/column_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/frame.h"
#include "vexil-core/series/ops/estimated_size.h"
#include "vexil-core/tests/frame_test_util.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::int_values;
using test::ints;
using test::make_series;

// Builds the compact form, one value plus a row count, whose full rows are made on demand.
Column scalar_of(std::string_view name, DataType dtype, AnyValue value, size_t length) {
  return Column(ScalarColumn(NameStr(name), Scalar(std::move(dtype), std::move(value)), length));
}

// Looks at the cache without filling it, so a test can ask before and after a call. A column that
// is neither Scalar nor Partitioned has no rows left to build and reports true.
bool cache_filled(const Column& c) {
  if (auto s = c.as_scalar()) return s->materialized_if_present() != nullptr;
  if (auto p = c.as_partitioned()) return p->materialized_if_present() != nullptr;
  return true;
}

// The returned texts are views, so the column must outlive them.
std::vector<std::optional<std::string_view>> strings_of(const StringColumn& col) { return col.to_options(); }

// ---- Typed views -----------------------------------------------------------------------------------------

TEST(ColumnViewsTest, SeriesColumnViewIsItsOwnTypedColumn) {
  const Column c(make_series<Int32Type>("a", {1, std::nullopt, 3}));
  ASSERT_OK_AND_ASSIGN(const Int32Column* view, column_as_int32(c));
  // Equal addresses, not just equal values, show that the view is the stored column itself and no
  // copy. The generic form must return the same pointer.
  EXPECT_EQ(view, &downcast_series<Int32Type>(*c.as_series_column()));
  ASSERT_OK_AND_ASSIGN(const Int32Column* generic, column_as<Int32Type>(c));
  EXPECT_EQ(generic, view);
}

// The message pairs the requested type's name, such as `Int32`, with the short form of the actual
// dtype, such as `f64`, and ends with the column's name.
TEST(ColumnViewsTest, WrongTypeFailsNamingColumnAndType) {
  const Column f(make_series<Float64Type>("price", {1.5}));
  EXPECT_ENGINE_ERROR(SchemaMismatch,
                      "invalid series dtype: expected `Int32`, got `f64` for series with name `price`",
                      column_as_int32(f));
  const Column i(make_series<Int64Type>("n", {1, 2}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Float64`, got `i64`", column_as_float64(i));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `String`, got `i64`", column_as_string(i));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `UInt32`, got `i64`", column_as<UInt32Type>(i));
  // A Scalar column is checked against its own type, without building rows for a mismatch's sake.
  const Column s = scalar_of("s", DataType::boolean(), AnyValue(true), 4);
  EXPECT_ENGINE_ERROR(SchemaMismatch, "expected `Int64`, got `bool` for series with name `s`", column_as_int64(s));
}

TEST(ColumnViewsTest, ScalarColumnViewBuildsItsSeriesOnce) {
  const Column c = scalar_of("x", DataType::int32(), AnyValue(int32_t{4}), 5);
  // This check must come before the first view, since asking for the view is what fills the cache.
  EXPECT_FALSE(cache_filled(c));
  ASSERT_OK_AND_ASSIGN(const Int32Column* first, column_as_int32(c));
  EXPECT_TRUE(cache_filled(c));
  EXPECT_EQ(first->to_options(), (std::vector<std::optional<int32_t>>(5, 4)));
  EXPECT_EQ(first->name(), "x");
  ASSERT_OK_AND_ASSIGN(const Int32Column* again, column_as_int32(c));
  // The same pointer shows that the second call reused the cached series instead of building
  // another.
  EXPECT_EQ(again, first);
  // A copy shares the filled cache, so its view is the same column.
  const Column copy = c;
  ASSERT_OK_AND_ASSIGN(const Int32Column* of_copy, column_as_int32(copy));
  EXPECT_EQ(of_copy, first);
}

TEST(ColumnViewsTest, ConcurrentViewsOfOneScalarColumnShareOneSeries) {
  // The cache starts empty here, so the threads may all try to fill it at once.
  const Column c = scalar_of("x", DataType::int64(), AnyValue(int64_t{9}), 100000);
  constexpr int kThreads = 8;
  std::vector<const Int64Column*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto v = column_as_int64(c);
      // Each thread writes its own slot, so the vector needs no lock. A failed view leaves nullptr
      // there, which the checks after the joins catch.
      if (v) seen[t] = *v;
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(seen[0], nullptr);
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(seen[0]->len(), 100000u);
}

TEST(ColumnViewsTest, PartitionedColumnViewReadsItsRows) {
  const Series values = wrap_column_as_series(
      StringColumn::from_slice(NameStr(""), std::vector<std::string_view>{"a", "b", "c"}));
  // The numbers are running row ends, not lengths: "a" covers rows 0 and 1, "b" ends where it
  // starts and has no rows, and "c" covers rows 2 to 4. The values series has an empty name, so
  // the name of the view must come from the column.
  const Column c(PartitionedColumn(NameStr("p"), values, std::make_shared<const std::vector<uint32_t>>(
                                                              std::vector<uint32_t>{2, 2, 5})));
  ASSERT_OK_AND_ASSIGN(const StringColumn* view, column_as_string(c));
  EXPECT_EQ(strings_of(*view), (std::vector<std::optional<std::string_view>>{"a", "a", "c", "c", "c"}));
  EXPECT_EQ(view->name(), "p");
}

// ---- Forwarded operations and the value iterator ----------------------------------------------------------

TEST(ColumnForwardTest, ShiftForwardsAndComesBackThroughColumnFromSeries) {
  const Column c(ints("a", {1, 2, 3}));
  // A positive shift moves rows down and a negative one moves them up; the vacated rows become
  // null and the length stays 3.
  const Column shifted = column_shift(c, 1);
  EXPECT_EQ(int_values(shifted.materialized_series()), (std::vector<std::optional<int64_t>>{std::nullopt, 1, 2}));
  EXPECT_EQ(int_values(column_shift(c, -2).materialized_series()),
            (std::vector<std::optional<int64_t>>{3, std::nullopt, std::nullopt}));
  // A one-row result is a Scalar column.
  EXPECT_TRUE(column_shift(Column(ints("b", {5})), 0).is_scalar());
  // A Scalar column shifts as its full rows would.
  const Column s = scalar_of("s", DataType::int64(), AnyValue(int64_t{7}), 3);
  EXPECT_EQ(int_values(column_shift(s, 2).materialized_series()),
            (std::vector<std::optional<int64_t>>{std::nullopt, std::nullopt, 7}));
}

TEST(ColumnForwardTest, PhysicalFormOfAPhysicalColumnIsTheSameSeries) {
  const Series s = ints("a", {1, 2});
  // Int64 is already its own physical form, so the same series object is expected back, not an
  // equal copy.
  const Column phys = column_to_physical(Column(s));
  ASSERT_TRUE(phys.is_series());
  EXPECT_TRUE(phys.as_series_column()->same_object(s));
}

TEST(ColumnForwardTest, ZipErrorsComeFromTheSeriesLayer) {
  const Column a(ints("a", {1, 2}));
  // A shape the slot refuses comes back unchanged through the column layer.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "not suitable for `zip_with` operation",
                      column_zip_with(a, test::mask({true, false, true}), a));
  // The mask and both inputs have one row, so the lengths agree and the error is about the dtype.
  const Column bo(wrap_column_as_series(BinaryOffsetColumn::from_options(
      NameStr("o"), std::vector<std::optional<std::span<const uint8_t>>>{std::nullopt})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`zip_with_same_type` operation not supported for dtype",
                      column_zip_with_same_type(bo, test::mask({true}), bo));
}

TEST(ColumnForwardTest, ValueIterWalksEveryChunkInRowOrder) {
  // An empty chunk in the middle is skipped.
  ChunkVec chunks;
  // Each part holds a single chunk; cloning them into one series keeps the boundaries, including
  // the chunk without rows.
  for (const Series& part : {ints("a", {1, std::nullopt}), ints("a", {}), ints("a", {3})}) {
    chunks.push_back(part.chunks()[0]->boxed_clone());
  }
  const Column c(series_from_chunks_and_dtype(NameStr("a"), std::move(chunks), DataType::int64()));
  // If the empty chunk had been dropped while building the series, the walk below would no longer
  // test skipping it.
  ASSERT_EQ(c.as_series_column()->n_chunks(), 3u);
  ColumnValueIter it = column_value_iter(c);
  EXPECT_EQ(it.remaining(), 3u);
  // Two kinds of absence must be kept apart: a null row arrives as a present value that is null,
  // while an empty optional marks the end. That is why remaining() starts at 3 with one null among
  // the rows.
  std::vector<std::optional<int64_t>> got;
  while (auto v = it.next()) got.push_back(v->is_null() ? std::nullopt : any_value_extract<int64_t>(*v));
  EXPECT_EQ(got, (std::vector<std::optional<int64_t>>{1, std::nullopt, 3}));
  EXPECT_EQ(it.remaining(), 0u);
  EXPECT_FALSE(it.next().has_value());

  // Borrowed texts stay valid while the iterator lives, even once the column is gone.
  std::optional<ColumnValueIter> texts;
  {
    // The column dies at the end of this block while the iterator lives on in the optional outside
    // it. The words are read after that, so the iterator itself must keep the text alive.
    const Column s = scalar_of("s", DataType::string(), AnyValue::string_owned("hello"), 2);
    texts.emplace(column_value_iter(s));
  }
  std::vector<std::string> words;
  while (auto v = texts->next()) words.emplace_back(value_as_str(*v).value_or("?"));
  EXPECT_EQ(words, (std::vector<std::string>{"hello", "hello"}));
}

// ---- Reductions ------------------------------------------------------------------------------------------

std::optional<double> f64_of(const Scalar& s) {
  // A null has no number to extract, so it becomes an empty optional; callers that dereference the
  // result expect a value.
  if (s.is_null()) return std::nullopt;
  return any_value_extract<double>(s.value);
}

TEST(ColumnReduceTest, MeanToScalarTypesTheMeanByInputType) {
  struct Case {
    DataType input;
    DTag out;
  };
  // Float32 input keeps a Float32 mean; the other four types give Float64. 2.5 is exact in both
  // widths, so plain equality works, and a missing mean must be a null of the same output type.
  for (const Case& c : {Case{DataType::boolean(), DTag::Float64}, Case{DataType::int8(), DTag::Float64},
                        Case{DataType::uint64(), DTag::Float64}, Case{DataType::float64(), DTag::Float64},
                        Case{DataType::float32(), DTag::Float32}}) {
    const Scalar some = mean_to_scalar(2.5, c.input);
    EXPECT_TRUE(some.dtype.is(c.out)) << c.input.debug();
    EXPECT_EQ(any_value_extract<double>(some.value), 2.5) << c.input.debug();
    const Scalar none = mean_to_scalar(std::nullopt, c.input);
    EXPECT_TRUE(none.is_null() && none.dtype.is(c.out)) << c.input.debug();
  }
  // Text has no mean: a null of its own type.
  const Scalar text = mean_to_scalar(1.0, DataType::string());
  EXPECT_TRUE(text.is_null() && text.dtype.is(DTag::String));
}

TEST(ColumnReduceTest, MeanToScalarOfTemporalTypesSaturatesAndKeepsUnitAndZone) {
  const DataType utc = DataType::datetime(TimeUnit::Microseconds, NameStr("UTC"));
  // The fraction is cut off, so 1234.9 becomes 1234, and the result keeps both the microsecond
  // unit and the zone.
  const Scalar dt = mean_to_scalar(1234.9, utc);
  EXPECT_TRUE(dt.dtype == utc);
  EXPECT_EQ(any_value_extract<int64_t>(dt.value), 1234);
  EXPECT_EQ(dt.value.tag(), AvTag::DatetimeOwned);

  // Dates count days, but their mean may fall within a day, so the result is a millisecond
  // datetime: 1.0 day is 86,400,000 ms. The last check shows that a null mean changes type in the
  // same way.
  const Scalar day = mean_to_scalar(1.0, DataType::date());
  EXPECT_TRUE(day.dtype == DataType::datetime(TimeUnit::Milliseconds));
  EXPECT_EQ(any_value_extract<int64_t>(day.value), 86'400'000);

  const DataType dur = DataType::duration(TimeUnit::Nanoseconds);
  // A double outside the int64 range cannot be cast directly in C++ without undefined behaviour.
  // The expected rule is NaN to 0 and values that are too large or too small to the nearest limit.
  EXPECT_EQ(any_value_extract<int64_t>(mean_to_scalar(std::nan(""), dur).value), 0);
  EXPECT_EQ(any_value_extract<int64_t>(mean_to_scalar(1e300, dur).value), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(any_value_extract<int64_t>(mean_to_scalar(-1e300, DataType::time()).value),
            std::numeric_limits<int64_t>::min());
  EXPECT_TRUE(mean_to_scalar(std::nullopt, DataType::date()).dtype == DataType::datetime(TimeUnit::Milliseconds));
}

TEST(ColumnReduceTest, MeanOfAScalarColumnUsesOneValue) {
  // The mean of equal values is that value whatever the row count, so the 1000 rows need not be
  // built, and the empty cache afterwards proves it.
  const Column big = scalar_of("b", DataType::boolean(), AnyValue(true), 1000);
  EXPECT_EQ(f64_of(column_mean_reduce(big)), 1.0);
  EXPECT_FALSE(cache_filled(big));
  const Column none = scalar_of("b", DataType::boolean(), AnyValue::null(), 5);
  const Scalar m = column_mean_reduce(none);
  EXPECT_TRUE(m.is_null() && m.dtype.is(DTag::Float64));
  const Column series(make_series<BooleanType>("s", {true, false, true, std::nullopt}));
  // The null is left out of both the sum and the count: two of three present values are true. The
  // tolerance allows for 2 / 3 having no exact double.
  EXPECT_NEAR(*f64_of(column_mean_reduce(series)), 2.0 / 3.0, 1e-12);
}

TEST(ColumnReduceTest, SumReadsEveryRowOfTheFullSeries) {
  // Unlike the mean, the sum depends on the row count: three rows of true add up to 3 as a UInt32.
  // This path builds the full rows, so the cache ends up filled.
  const Column c = scalar_of("b", DataType::boolean(), AnyValue(true), 3);
  ASSERT_OK_AND_ASSIGN(Scalar sum, column_sum_reduce(c));
  EXPECT_EQ(any_value_extract<uint32_t>(sum.value), 3u);
  EXPECT_TRUE(cache_filled(c));
}

TEST(ColumnReduceTest, ReductionErrorsComeFromTheSeriesLayer) {
  const Column text(make_series<StringType>("t", {"a", "b"}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`median` operation not supported for dtype `str`",
                      column_median_reduce(text));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`quantile` operation not supported for dtype `str`",
                      column_quantile_reduce(text, 0.5, QuantileRule{0}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`sum` operation not supported for dtype `str`", column_sum_reduce(text));
  // The Scalar form refuses as the Series form does, from its one value.
  const Column one = scalar_of("t", DataType::string(), AnyValue::string_owned("a"), 9);
  EXPECT_ENGINE_ERROR(InvalidOperation, "`median` operation not supported for dtype `str`",
                      column_median_reduce(one));
  // Even the refused call must leave the rows unbuilt.
  EXPECT_FALSE(cache_filled(one));
}

// ---- Estimated sizes -------------------------------------------------------------------------------------

TEST(EstimatedSizeTest, CountsVisibleValuesAndValidityBytes) {
  // Three 8-byte values make 24 bytes. With a null, three validity bits are added, which take one
  // whole byte.
  EXPECT_EQ(series_estimated_size(ints("a", {1, 2, 3})), 24u);
  EXPECT_EQ(series_estimated_size(ints("a", {1, std::nullopt, 3})), 25u);
  // Rows 5..8 of a 16-row column with nulls: 4 values, and validity bits 5..8 touch two bytes.
  std::vector<std::optional<int64_t>> sixteen(16, 1);
  // Row 0 lies before the slice and row 6 inside it, so the slice still holds a null of its own.
  sixteen[0] = std::nullopt;
  sixteen[6] = std::nullopt;
  EXPECT_EQ(series_estimated_size(ints("a", sixteen).slice(5, 4)), 4u * 8 + 2);
  // No chunks at all: nothing.
  EXPECT_EQ(series_estimated_size(series_from_chunks_and_dtype(NameStr("e"), ChunkVec{}, DataType::int64())), 0u);
  // Ten booleans touch two bytes.
  std::vector<std::optional<bool>> ten(10, true);
  EXPECT_EQ(series_estimated_size(make_series<BooleanType>("b", ten)), 2u);
  // Views count their value bytes only.
  EXPECT_EQ(series_estimated_size(make_series<StringType>("s", {"abc", "de", std::nullopt})), 5u);
  // Offsets-based bytes: the value range plus every offset.
  const std::vector<uint8_t> abc{1, 2, 3};
  const Series bo = wrap_column_as_series(BinaryOffsetColumn::from_options(
      NameStr("o"), std::vector<std::optional<std::span<const uint8_t>>>{std::span<const uint8_t>(abc),
                                                                         std::span<const uint8_t>(abc)}));
  // Two values of 3 bytes need three 8-byte offsets, one more than the rows: 6 + 24 = 30. The
  // one-row slice keeps 3 value bytes and two offsets, 19 in all.
  EXPECT_EQ(series_estimated_size(bo), 6u + 3 * 8);
  EXPECT_EQ(series_estimated_size(bo.slice(1, 1)), 3u + 2 * 8);
}

TEST(EstimatedSizeTest, FrameSumsColumnsAndFillsCompactCaches) {
  const Column scalar = scalar_of("s", DataType::int64(), AnyValue(int64_t{1}), 3);
  const DataFrame frame = test::frame_of({Column(ints("a", {1, 2, 3})), scalar});
  // The Scalar column counts as its three full rows, 24 bytes, the same as the plain one. Sizing
  // it builds those rows, which is why its cache is filled on the next line.
  EXPECT_EQ(frame_estimated_size(frame), 48u);
  EXPECT_TRUE(cache_filled(frame.columns()[1]));
  EXPECT_EQ(frame_estimated_size(DataFrame()), 0u);
}

}  // namespace
}  // namespace vexil
