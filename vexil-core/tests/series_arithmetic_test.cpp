/// Tests of Series arithmetic: the steps between two Series (lengths, temporal cases, coercion,
/// refusals), a Series multiplied or divided by a number under both division meanings, and a Series
/// plus an unsigned number.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/series/arithmetic.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Opt64 = std::vector<std::optional<int64_t>>;

// Renders each row as text without shortening it, so results of different types can be compared
// with plain string lists. A row that fails to render becomes an "error: ..." entry, which shows
// up as a mismatch in the caller's comparison instead of ending the helper early.
std::vector<std::string> texts(const Series& s) {
  std::vector<std::string> out;
  // The unchecked read relies on this bound, since i stays below the Series' own length.
  for (size_t i = 0; i < s.len(); ++i) {
    auto t = value_text(s.get_value_unchecked(i), kNoCut);
    out.push_back(t ? *t : "error: " + t.error().display());
  }
  return out;
}

// Strips the logical type and returns the stored integers as 64-bit values, so one expected type
// serves dates, which are stored in 32 bits, and the 64-bit temporal types alike. Whatever is not
// Int32 is read as Int64, so pass only Series stored as one of these two.
Opt64 physical(const Series& s) {
  Series p = series_to_physical(s);
  Opt64 out;
  if (p.dtype().is(DTag::Int32)) {
    // Widened one by one so that a null stays a null and does not turn into a number.
    for (auto v : test::values_of<Int32Type>(p))
      out.push_back(v ? std::optional<int64_t>(*v) : std::nullopt);
  } else {
    out = test::values_of<Int64Type>(p);
  }
  return out;
}

Series i64(std::string_view name, Opt64 v) {
  return test::make_series<Int64Type>(name, std::move(v));
}
Series i32(std::string_view name, std::vector<std::optional<int32_t>> v) {
  return test::make_series<Int32Type>(name, std::move(v));
}
Series f64(std::string_view name, std::vector<std::optional<double>> v) {
  return test::make_series<Float64Type>(name, std::move(v));
}
Series f32(std::string_view name, std::vector<std::optional<float>> v) {
  return test::make_series<Float32Type>(name, std::move(v));
}
// Builds a temporal Series from raw counts, such as days for a date or milliseconds for kMs. The
// values start as Int64 and are then relabelled by series_from_physical, which is why a date needs
// its extra step first.
Series temporal(const DataType& dtype, Opt64 v, std::string_view name = "t") {
  Series s = i64(name, std::move(v));
  if (dtype.is(DTag::Date)) {
    // A date is stored in 32 bits, so the integers are narrowed before relabelling. The strict
    // mode makes a count that does not fit in 32 bits an error instead of a silent null.
    auto cast = series_cast(s, DataType::int32(), CastMode::Strict);
    EXPECT_TRUE(cast.has_value());
    s = *cast;
  }
  auto out = series_from_physical(s, dtype);
  EXPECT_TRUE(out.has_value());
  return *out;
}

using BinaryFn = std::function<Result<Series>(const Series&, const Series&)>;
const DataType kMs = DataType::duration(TimeUnit::Milliseconds);

// The successful pairings: the result's type, name and physical values (texts for non-temporal
// results).
TEST(SeriesArithmeticTest, TwoSeriesCoerceAndDispatchByType) {
  struct Case {
    std::string label;
    BinaryFn op;
    Series l, r;
    DataType want_dtype;
    std::string want_name;
    std::vector<std::string> want_texts;
    // Read when want_dtype is temporal, while want_texts is read otherwise. The list that does not
    // apply stays empty and is not compared.
    Opt64 want_physical;
  };
  // Mixed time units settle on the coarser one: 5,000,000 ns is 5 ms, plus 7 ms gives 12 ms, and
  // 10 us less 3000 ns gives 7 us. Dividing a duration of 9 ms by 2 gives 4. The remainder takes
  // the sign of the divisor, so -7 by 3 is 2, not -1. A single row stretches to the other side's
  // length, including a length of zero, so one row against none gives no rows. The result takes
  // the left operand's name, also where the right one decides the type, as in i64 * duration.
  const Case cases[] = {
      {"i32 + f64",
       series_add,
       i32("a", {1, 2}),
       f64("b", {0.5, 1.5}),
       DataType::float64(),
       "a",
       {"1.5", "3.5"},
       {}},
      {"i32 + f32",
       series_add,
       i32("a", {1, std::nullopt}),
       f32("b", {0.25f, 1.0f}),
       DataType::float64(),
       "a",
       {"1.25", "null"},
       {}},
      {"datetime[ns] + duration[ms]",
       series_add,
       temporal(DataType::datetime(TimeUnit::Nanoseconds), {5'000'000}),
       temporal(kMs, {7}),
       DataType::datetime(TimeUnit::Milliseconds),
       "t",
       {},
       {12}},
      {"duration[us] - duration[ns]",
       series_sub,
       temporal(DataType::duration(TimeUnit::Microseconds), {10}),
       temporal(DataType::duration(TimeUnit::Nanoseconds), {3000}),
       DataType::duration(TimeUnit::Microseconds),
       "t",
       {},
       {7}},
      {"i64 * duration[ms]",
       series_mul,
       i64("n", {2, 3}),
       temporal(kMs, {5, 5}, "d"),
       kMs,
       "n",
       {},
       {10, 15}},
      {"duration[ms] / i64",
       series_div,
       temporal(kMs, {10, 9}),
       i64("n", {2, 2}),
       kMs,
       "t",
       {},
       {5, 4}},
      {"str + str",
       series_add,
       test::make_series<StringType>("s", {"a", "x"}),
       test::make_series<StringType>("u", {"b", "y"}),
       DataType::string(),
       "s",
       {"ab", "xy"},
       {}},
      {"one row broadcast over five",
       series_add,
       i64("a", {1}),
       i64("b", {1, 2, 3, 4, 5}),
       DataType::int64(),
       "a",
       {"2", "3", "4", "5", "6"},
       {}},
      {"one row against none",
       series_sub,
       i64("a", {1}),
       i64("b", {}),
       DataType::int64(),
       "a",
       {},
       {}},
      {"remainder",
       series_rem,
       i64("a", {7, -7}),
       i64("b", {3, 3}),
       DataType::int64(),
       "a",
       {"1", "2"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // A failed operation ends the whole test here, so the rows after it are not tried.
    ASSERT_OK_AND_ASSIGN(Series out, c.op(c.l, c.r));
    EXPECT_EQ(out.dtype(), c.want_dtype) << out.dtype().display();
    EXPECT_EQ(out.name().view(), c.want_name);
    if (c.want_dtype.is_temporal()) {
      EXPECT_EQ(physical(out), c.want_physical);
    } else {
      std::vector<std::string> got = texts(out);
      for (std::string& t : got) {
        // Whole floats are compared without their ".0", so "3.0" would match "3" while "3.5" is
        // left as it is. The size check keeps a text of just ".0" from becoming empty.
        if (t.size() > 2 && t.ends_with(".0")) t.resize(t.size() - 2);
      }
      EXPECT_EQ(got, c.want_texts);
    }
  }
}

// Checks that series_add gives what the date's own add_to gives for the same duration, with no
// cast of either operand in between. The outcome is compared with the direct call and not with
// fixed values, so a change inside add_to itself passes unnoticed here.
TEST(SeriesArithmeticTest, DateAndDurationReachTheDateImplementationUncast) {
  const Series date = temporal(DataType::date(), {1, 2});
  // 86,400,000 ms is exactly one day, and the zero covers a row that does not move.
  const Series dur = temporal(kMs, {86'400'000, 0});
  ASSERT_OK_AND_ASSIGN(Series out, series_add(date, dur));
  ASSERT_OK_AND_ASSIGN(Series direct, date.impl().add_to(dur));
  EXPECT_EQ(out.dtype(), direct.dtype());
  EXPECT_EQ(texts(out), texts(direct));
}

TEST(SeriesArithmeticTest, RefusalsCarryTheirTexts) {
  struct Case {
    std::string label;
    BinaryFn op;
    Series l, r;
    ErrorKind kind;
    // Looked up as a substring of the displayed error, so a case may give just the telling part,
    // such as "got 4 and 3".
    std::string text;
  };
  // Dtypes and lengths are reported in operand order, left first, which is why lengths 3 and 4 are
  // tried both ways round. Neither of those sides has a single row, so there is nothing to
  // broadcast. The Boolean case says `subtract` where the others say "div" or "mul", because that
  // text matches the refusal of the Boolean implementation and not that of the type dispatch.
  const Case cases[] = {
      {"i64 * date", series_mul, i64("a", {1}), temporal(DataType::date(), {1}),
       ErrorKind::InvalidOperation, "mul operation not supported for dtypes `i64` and `date`"},
      {"f64 / duration", series_div, f64("a", {1.0}), temporal(kMs, {1}),
       ErrorKind::InvalidOperation,
       "div operation not supported for dtypes `f64` and `duration[ms]`"},
      {"date / i64", series_div, temporal(DataType::date(), {1}), i64("a", {1}),
       ErrorKind::InvalidOperation, "div operation not supported for dtypes `date` and `i64`"},
      {"bool - bool", series_sub, test::make_series<BooleanType>("b", {true}),
       test::make_series<BooleanType>("c", {false}), ErrorKind::InvalidOperation,
       "`subtract` operation not supported for dtype `bool`"},
      {"lengths 3 and 4", series_add, i64("a", {1, 2, 3}), i64("b", {1, 2, 3, 4}),
       ErrorKind::InvalidOperation,
       "cannot do arithmetic operation on series of different lengths: got 3 and 4"},
      {"lengths 4 and 3", series_mul, i64("a", {1, 2, 3, 4}), i64("b", {1, 2, 3}),
       ErrorKind::InvalidOperation, "got 4 and 3"},
      {"list operand", series_add,
       series_full_null(NameStr("l"), 2, DataType::list(DataType::int64())), i64("b", {1, 2}),
       ErrorKind::InvalidOperation, "list_arithmetic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Result<Series> out = c.op(c.l, c.r);
    // Must stop the test on an unexpected success, because the next lines read the error, which
    // exists only on failure.
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().kind(), c.kind) << out.error().display();
    EXPECT_NE(out.error().display().find(c.text), std::string::npos) << out.error().display();
  }
}

// Runs each pair through the borrowing function and through its by-value twin, and expects the
// same result or the same error. No expected values are written down, so the borrowed forms serve
// as the reference and need their own tests above.
TEST(SeriesArithmeticTest, OwnedFormsMatchTheBorrowedOnes) {
  struct Case {
    BinaryFn borrowed;
    std::function<Result<Series>(Series, Series)> owned;
    Series l, r;
  };
  // The first three pairs succeed and cover coercion, a one-row right side and a swapped duration.
  // The last two fail, one on lengths 3 and 2 and one on the unsupported i64 * date, so the error
  // path is compared as well.
  const Case cases[] = {
      {series_add, series_add_owned, i32("a", {1, 2}), f64("b", {0.5, 1.5})},
      {series_sub, series_sub_owned, i64("a", {1, 2, 3}), i64("b", {4})},
      {series_mul, series_mul_owned, i64("n", {2}), temporal(kMs, {5, 6}, "d")},
      {series_add, series_add_owned, i64("a", {1, 2, 3}), i64("b", {1, 2})},
      {series_mul, series_mul_owned, i64("a", {1}), temporal(DataType::date(), {1})},
  };
  for (const Case& c : cases) {
    Result<Series> want = c.borrowed(c.l, c.r);
    // The parameters are taken by value, so the owned form works on its own copies of the two
    // Series handles.
    Result<Series> got = c.owned(c.l, c.r);
    // Both forms must agree on success or failure before either result is opened.
    ASSERT_EQ(got.has_value(), want.has_value());
    // With both sides failed there is no Series to look at, so the messages are compared and the
    // rest is skipped.
    if (!want) {
      EXPECT_EQ(got.error().display(), want.error().display());
      continue;
    }
    EXPECT_EQ(got->dtype(), want->dtype());
    EXPECT_EQ(got->name(), want->name());
    EXPECT_EQ(texts(*got), texts(*want));
  }
}

// A Series scaled by a number: the logical type survives, and the two divisions differ on negative
// values.
TEST(SeriesArithmeticTest, ScalingByANumberKeepsTheTemporalTypeAndEachDivisionsRounding) {
  // Carries a zone so that the cases below show the zone, and not just the unit, coming through
  // the division.
  const DataType utc_us = DataType::datetime(TimeUnit::Microseconds, NameStr("UTC"));
  struct Case {
    std::string label;
    // Holds the finished result, so the calls run while the table is being built. A failure is
    // reported later, under the case's label in the loop.
    Result<Series> out;
    DataType want_dtype;
    Opt64 want;
  };
  // The _i32 division truncates toward zero and the plain one floors, which differs only for
  // negative inexact quotients: -1500 / 1000 is -1.5, giving -1 or -2, and -7 / 2 is -3.5, giving
  // -3 or -4. Integer division by zero yields null in each row instead of an error. The smallest
  // i32 divided by -1 would be 2^31, one past the largest i32, so it wraps back to itself. Nulls
  // stay null throughout.
  const Case cases[] = {
      {"date * 2",
       series_mul_scalar_i32(temporal(DataType::date(), {3, std::nullopt, -4}), 2),
       DataType::date(),
       {6, std::nullopt, -8}},
      {"datetime[us, UTC] / 1000 truncates",
       series_div_scalar_i32(temporal(utc_us, {5000, -1500}), 1000),
       utc_us,
       {5, -1}},
      {"datetime[us, UTC] / 1000 floors",
       series_div_scalar(temporal(utc_us, {5000, -1500}), 1000),
       utc_us,
       {5, -2}},
      {"time * 1000",
       series_mul_scalar(temporal(DataType::time(), {7}), 1000),
       DataType::time(),
       {7000}},
      {"i32 / 0",
       series_div_scalar_i32(i32("x", {4, std::nullopt, -7}), 0),
       DataType::int32(),
       {std::nullopt, std::nullopt, std::nullopt}},
      {"i32 -7 / 2 truncates",
       series_div_scalar_i32(i32("x", {-7, 7}), 2),
       DataType::int32(),
       {-3, 3}},
      {"i64 -7 / 2 floors",
       series_div_scalar(i64("x", {-7, 7, std::nullopt}), 2),
       DataType::int64(),
       {-4, 3, std::nullopt}},
      {"i32 min / -1 wraps",
       series_div_scalar_i32(i32("x", {std::numeric_limits<int32_t>::min()}), -1),
       DataType::int32(),
       {std::numeric_limits<int32_t>::min()}},
      {"i64 with nulls * 86400000",
       series_mul_scalar_i64(i64("x", {2, std::nullopt}), 86'400'000),
       DataType::int64(),
       {172'800'000, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ASSERT_TRUE(c.out.has_value()) << c.out.error().display();
    EXPECT_EQ(c.out->dtype(), c.want_dtype) << c.out->dtype().display();
    EXPECT_EQ(physical(*c.out), c.want);
  }
}

TEST(SeriesArithmeticTest, ScalingFloatsAndRefusals) {
  // Float division is one IEEE division, never a product with a rounded reciprocal.
  ASSERT_OK_AND_ASSIGN(Series third, series_div_scalar_i32(f64("x", {1.0, 10.0}), 3));
  // The comparison is exact on purpose. The second row is the telling one: 10.0 times the rounded
  // value of 1.0 / 3.0 ends one step below 10.0 / 3.0.
  EXPECT_EQ(test::values_of<Float64Type>(third),
            (std::vector<std::optional<double>>{1.0 / 3.0, 10.0 / 3.0}));
  ASSERT_OK_AND_ASSIGN(Series scaled, series_mul_scalar(f64("x", {1.5}), 86'400'000));
  EXPECT_EQ(scaled.name().view(), "x");
  EXPECT_EQ(test::values_of<Float64Type>(scaled),
            (std::vector<std::optional<double>>{1.5 * 86'400'000}));

  // A number that the element type cannot hold is refused and not wrapped: -1 for u32 here, and
  // 2^40 for i32 below. That is a ComputeError, whereas Boolean and String are refused for their
  // type with InvalidOperation.
  EXPECT_ENGINE_ERROR(ComputeError, "called `Option::unwrap()` on a `None` value",
                      series_mul_scalar_i32(test::make_series<UInt32Type>("u", {1}), -1));
  EXPECT_ENGINE_ERROR(ComputeError, "called `Option::unwrap()` on a `None` value",
                      series_mul_scalar_i64(i32("x", {1}), int64_t(1) << 40));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented for Boolean",
                      series_div_scalar_i32(test::make_series<BooleanType>("b", {true}), 2));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented for String",
                      series_mul_scalar(test::make_series<StringType>("s", {"a"}), 2));
}

// A Series plus an unsigned number: one new chunk per input chunk, the logical type given back, the
// name kept, integer sums wrapping, and the element type's limits.
TEST(SeriesArithmeticTest, AddingAnUnsignedNumberKeepsTypeNameAndChunks) {
  const DataType paris_us = DataType::datetime(TimeUnit::Microseconds, NameStr("Europe/Paris"));
  Series u32 = test::make_series<UInt32Type>("n", {0, 1, std::nullopt});
  // Adds a second chunk holding the largest u32. Adding 10 to it gives 2^32 + 9, which wraps to 9,
  // so the wrap is tested outside the first chunk.
  ASSERT_OK(series_append(u32, test::make_series<UInt32Type>("n", {4294967295u})));
  const std::vector<std::optional<std::string_view>> texts_in = {"x", std::nullopt, "y"};
  // The codes follow first appearance, "x" as 0 and "y" as 1, so adding 2 gives 2 and 3. The sum
  // is a plain u32 Series, since shifted codes no longer name categories.
  Series cats = wrap_column_as_series(
      string_column_to_categorical(StringColumn::from_options(NameStr("c"), texts_in), CategoryOrder::Physical));
  struct Case {
    std::string label;
    Series in;
    uint32_t n;
    DataType want_dtype;
    std::vector<std::string> want;
  };
  // Sums wrap within the element type: 1 + 32767 in i16 becomes -32768. The added numbers 127,
  // 32767 and 2147483647 are the largest that i8, i16 and i32 accept. In f32 the number 16777217,
  // which is 2^24 + 1, has no exact form and becomes 16777216, while f64 holds the largest u32
  // exactly. The datetime case counts in microseconds from the epoch, which Paris shows as one in
  // the morning.
  const std::vector<Case> cases = {
      {"u32 with a null, over two chunks, wrapping", u32, 10, DataType::uint32(), {"10", "11", "null", "9"}},
      {"u32 max + 1 wraps", test::make_series<UInt32Type>("n", {4294967295u}), 1, DataType::uint32(), {"0"}},
      {"u64", test::make_series<UInt64Type>("n", {uint64_t(1) << 40}), 4294967295u, DataType::uint64(),
       {"1103806595071"}},
      {"i8 + 127", test::make_series<Int8Type>("n", {0, -128, std::nullopt}), 127, DataType::int8(),
       {"127", "-1", "null"}},
      {"i16 + 32767 wraps", test::make_series<Int16Type>("n", {1}), 32767, DataType::int16(), {"-32768"}},
      {"i32 + 2^31 - 1", i32("n", {-1}), 2147483647u, DataType::int32(), {"2147483646"}},
      {"i64 + u32 max", i64("n", {-4294967295}), 4294967295u, DataType::int64(), {"0"}},
      {"f64 takes the exact value", f64("n", {0.5, std::nullopt}), 4294967295u, DataType::float64(),
       {"4294967295.5", "null"}},
      {"f32 takes the nearest value", f32("n", {0.0f}), 16777217u, DataType::float32(), {"16777216.0"}},
      {"date + 1 is the next day", temporal(DataType::date(), {0, std::nullopt}), 1, DataType::date(),
       {"1970-01-02", "null"}},
      {"datetime keeps unit and zone", temporal(paris_us, {0}), 5, paris_us,
       {"1970-01-01 01:00:00.000005 CET"}},
      {"categorical codes become u32", cats, 2, DataType::uint32(), {"2", "null", "3"}},
      {"empty", test::make_series<UInt32Type>("e", {}), 7, DataType::uint32(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Taken before the addition, so that a write into the shared input buffers would show in the
    // last check of the loop.
    const std::vector<std::string> before = texts(c.in);
    ASSERT_OK_AND_ASSIGN(Series out, series_add_scalar(c.in, c.n));
    EXPECT_EQ(out.dtype(), c.want_dtype) << out.dtype().display();
    EXPECT_EQ(out.name(), c.in.name());
    EXPECT_EQ(out.n_chunks(), c.in.n_chunks());
    EXPECT_EQ(out.null_count(), c.in.null_count());
    EXPECT_EQ(texts(out), c.want);
    EXPECT_EQ(texts(c.in), before);  // the input's buffers are left alone
  }
}

// Each refused number is one more than the largest accepted in the test above: 128, 32768 and
// 2147483648. The rows are 0, so it is the number itself that is refused, although a sum that
// overflows would simply wrap.
TEST(SeriesArithmeticTest, AddingAnUnsignedNumberOutsideTheLimitsIsAnError) {
  EXPECT_ENGINE_ERROR(ComputeError, "called `Option::unwrap()` on a `None` value",
                      series_add_scalar(test::make_series<Int8Type>("n", {0}), 128));
  EXPECT_ENGINE_ERROR(ComputeError, "called `Option::unwrap()` on a `None` value",
                      series_add_scalar(test::make_series<Int16Type>("n", {0}), 32768));
  EXPECT_ENGINE_ERROR(ComputeError, "called `Option::unwrap()` on a `None` value",
                      series_add_scalar(i32("n", {0}), 2147483648u));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented for Boolean",
                      series_add_scalar(test::make_series<BooleanType>("b", {true}), 1));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not implemented for String",
                      series_add_scalar(test::make_series<StringType>("s", {"a"}), 1));
}

}  // namespace
}  // namespace vexil
