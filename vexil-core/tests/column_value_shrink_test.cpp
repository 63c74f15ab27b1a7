/*
 * Checks three groups of column helpers: reading a single value as an integer, narrowing a column
 * to a smaller dtype, and building a duration from eight component columns. The main cases sit in
 * tables whose labels are printed on failure, and a loop runs the helper on each row. Expected
 * results are written by hand, with an empty optional for a refused reading or a null row. Edge
 * cases that do not fit a table, such as empty columns and error messages, follow the loops.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/ops/duration.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::make_series;
using U = std::optional<uint64_t>;
using I = std::optional<int64_t>;

TEST(ColumnValueAccess, IntegerReadings) {
  struct Case {
    std::string label;
    AnyValue value;
    U u64;
    I i64;
  };
  // Fractions are cut toward zero before the range check, so -0.5 reads as 0 even unsigned and
  // "12.5" as 12. 2^63 is one above the int64 maximum, so it reads as unsigned but not as signed.
  // Leading spaces and digits beyond the range give no value.
  const std::vector<Case> cases = {
      {"true", AnyValue(true), 1, 1},
      {"u64 max", AnyValue(std::numeric_limits<uint64_t>::max()), std::numeric_limits<uint64_t>::max(), I()},
      {"i32 -7", AnyValue(int32_t(-7)), U(), -7},
      {"date -3", AnyValue(av::Date{-3}), U(), -3},
      {"duration", AnyValue(av::Duration{90, TimeUnit::Milliseconds}), 90, 90},
      {"f64 -0.5", AnyValue(-0.5), 0, 0},
      {"f64 2^63", AnyValue(9223372036854775808.0), 9223372036854775808ULL, I()},
      {"nan", AnyValue(std::numeric_limits<double>::quiet_NaN()), U(), I()},
      {"text 12.5", AnyValue(av::String{"12.5"}), 12, 12},
      {"text -5", AnyValue(av::String{"-5"}), U(), -5},
      {"text spaced", AnyValue(av::String{"  12"}), U(), I()},
      {"text 20 nines", AnyValue(av::String{"99999999999999999999"}), U(), I()},
      {"null", AnyValue::null(), U(), I()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(any_value_to_u64(c.value), c.u64) << c.label;
    EXPECT_EQ(any_value_to_i64(c.value), c.i64) << c.label;
  }
  // One null stored for three rows must still give a mask of three rows.
  const Column three = Column(ScalarColumn(NameStr("s"), Scalar::null(DataType::int64()), 3));
  EXPECT_EQ(column_is_not_null(three).to_options(), (std::vector<std::optional<bool>>{false, false, false}));
  // An empty column has no first value to return, so the call fails instead of giving a null.
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 0 is out of bounds for sequence of length 0",
                      column_first_value(column_from_series(make_series<Int64Type>("e", {}))));
}

TEST(ColumnShrinkDtype, NarrowsByValues) {
  const double big = 1e300;
  struct Case {
    std::string label;
    Series input;
    DataType want;
  };
  // The widest value decides: 300 passes the int8 maximum of 127, and 40000 the int16 maximum of
  // 32767. Unsigned input stops at UInt32, so 7 does not become UInt8. 1e300 is beyond the Float32
  // range and keeps Float64, but infinity exists in Float32 and narrows. Without values, Int64
  // goes to Int8.
  const std::vector<Case> cases = {
      {"i64 -3..100", make_series<Int64Type>("x", {-3, 100}), DataType::int8()},
      {"i64 300", make_series<Int64Type>("x", {300, -1}), DataType::int16()},
      {"i64 40000", make_series<Int64Type>("x", {40000}), DataType::int32()},
      {"i64 2^40", make_series<Int64Type>("x", {int64_t(1) << 40}), DataType::int64()},
      {"i64 all null", make_series<Int64Type>("x", {std::nullopt}), DataType::int8()},
      {"u64 2^32", make_series<UInt64Type>("x", {4294967296ULL}), DataType::uint64()},
      {"u64 7", make_series<UInt64Type>("x", {7}), DataType::uint32()},
      {"f64 1.5", make_series<Float64Type>("x", {1.5, std::nullopt}), DataType::float32()},
      {"f64 1e300", make_series<Float64Type>("x", {1.0, big}), DataType::float64()},
      {"f64 -1e300", make_series<Float64Type>("x", {-big}), DataType::float64()},
      {"f64 inf", make_series<Float64Type>("x", {std::numeric_limits<double>::infinity()}), DataType::float32()},
      {"str", make_series<StringType>("x", {"a"}), DataType::string()},
  };
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(Column out, column_shrink_dtype(column_from_series(c.input)));
    EXPECT_EQ(out.dtype(), c.want) << c.label;
    EXPECT_EQ(out.name(), "x") << c.label;
  }
  // The loop compares dtype and name alone; this confirms that the values survive the cast.
  ASSERT_OK_AND_ASSIGN(Column narrowed, column_shrink_dtype(column_from_series(make_series<Int64Type>("x", {-3, 100}))));
  EXPECT_EQ(test::values_of<Int8Type>(narrowed.materialized_series()), (std::vector<std::optional<int8_t>>{-3, 100}));
}

TEST(DurationFromComponents, UnitsBroadcastNullsAndRefusals) {
  // A one-row component is repeated to the common length; a longer one sets that length.
  auto one = [](std::optional<int64_t> v) { return column_from_series(make_series<Int64Type>("c", {v})); };
  auto many = [](std::vector<std::optional<int64_t>> v) { return column_from_series(make_series<Int64Type>("c", v)); };
  // Components: weeks, days, hours, minutes, seconds, milliseconds, microseconds, nanoseconds.
  auto parts = [&](std::vector<Column> cols) { return cols; };
  struct Case {
    std::string label;
    std::vector<Column> inputs;
    TimeUnit unit;
    std::vector<std::optional<int64_t>> want;
  };
  const Column z = one(0);
  // Parts are summed before conversion to the unit. One day plus 5 ns is 86,400,000,000,005 ns.
  // Division rounds down, so -1500 ns is -1.5 us and becomes -2. One of each part from weeks to
  // seconds makes 694,861 s; the last three add 1000, 1 and 1 us. A null one-row part makes all
  // rows null, a null in a long part just its own row.
  const std::vector<Case> cases = {
      {"90 s in ms", parts({z, z, z, z, one(90), z, z, z}), TimeUnit::Milliseconds, {90'000}},
      {"days widen the base", parts({z, many({1, 2, 3}), z, z, z, z, z, one(5)}), TimeUnit::Nanoseconds,
       {86'400'000'000'005, 172'800'000'000'005, 259'200'000'000'005}},
      {"-1500 ns in us floors", parts({z, z, z, z, z, z, z, one(-1500)}), TimeUnit::Microseconds, {-2}},
      {"-1500 us in ms floors", parts({z, z, z, z, z, z, one(-1500), z}), TimeUnit::Milliseconds, {-2}},
      {"1500 ns in ms", parts({z, z, z, z, z, z, z, one(1'500'000)}), TimeUnit::Milliseconds, {1}},
      {"every part in us", parts({one(1), one(1), one(1), one(1), one(1), one(1), one(1), one(1000)}),
       TimeUnit::Microseconds, {694'861'001'002}},
      {"null one-row part", parts({z, z, one(std::nullopt), z, many({1, 2}), z, z, z}), TimeUnit::Milliseconds,
       {std::nullopt, std::nullopt}},
      {"null row", parts({z, z, z, z, many({1, std::nullopt}), z, z, z}), TimeUnit::Milliseconds,
       {1000, std::nullopt}},
  };
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(Column out, duration_from_components(c.inputs, c.unit));
    EXPECT_EQ(out.dtype(), DataType::duration(c.unit)) << c.label;
    // The physical form exposes the plain int64 count behind the duration, which the table lists.
    const Series phys = series_to_physical(out.materialized_series());
    EXPECT_EQ(test::values_of<Int64Type>(phys), c.want) << c.label;
  }
  // An empty component wins over the two-row one: the result has no rows, yet keeps its duration
  // type, and no length error is raised.
  std::vector<Column> with_empty = {many({}), z, z, z, many({1, 2}), z, z, z};
  ASSERT_OK_AND_ASSIGN(Column empty, duration_from_components(with_empty, TimeUnit::Milliseconds));
  EXPECT_EQ(empty.len(), 0u);
  EXPECT_EQ(empty.dtype(), DataType::duration(TimeUnit::Milliseconds));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot do a binary operation on columns of different lengths: got 3 and 2",
                      duration_from_components(parts({z, many({1, 2}), z, z, many({1, 2, 3}), z, z, z}),
                                               TimeUnit::Milliseconds));
  EXPECT_ENGINE_ERROR(ComputeError, "`duration` expects 8 component columns, got 3",
                      duration_from_components(parts({z, z, z}), TimeUnit::Milliseconds));
  // A zero scalar needs both one stored value and that value being 0, so neither a null nor a
  // two-row column of zeros counts.
  EXPECT_TRUE(is_zero_scalar(z));
  EXPECT_FALSE(is_zero_scalar(one(std::nullopt)));
  EXPECT_FALSE(is_zero_scalar(many({0, 0})));
}

}  // namespace
}  // namespace vexil
