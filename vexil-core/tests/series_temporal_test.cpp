/// Tests of the temporal Series: Arrow arrays in and out, the cast matrix, texts, arithmetic and structure.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/temporal/temporal.h"
#include "vexil-core/fmt/value_text.h"
#include "vexil-core/series/from_arrow_chunks.h"
#include "vexil-core/series/implementations/temporal.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using arrow::ArrowDataType;
using Opt64 = std::vector<std::optional<int64_t>>;

// Builds a single chunk by filling a plain array of T and then relabelling it with the wanted
// Arrow type. The type must be one that is physically stored as T, since the result is
// dereferenced after a check that does not stop the test.
template <class T>
ChunkVec arrow_chunk(const ArrowDataType& type, const std::vector<std::optional<T>>& values) {
  auto typed = arrow::PrimitiveArray<T>::from_options(values);
  auto retyped = std::move(typed).retype(type);
  EXPECT_TRUE(retyped.has_value());
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::PrimitiveArray<T>>(std::move(*retyped)));
  return chunks;
}

// The physical integers of a temporal Series, null as absent.
Opt64 physical_values(const Series& s) {
  // Date is stored as Int32 and the other temporal types as Int64. Widening the former lets one
  // table type describe the expected values of both.
  Series p = series_to_physical(s);
  Opt64 out;
  if (p.dtype().is(DTag::Int32)) {
    for (auto v : test::values_of<Int32Type>(p)) out.push_back(v ? std::optional<int64_t>(*v) : std::nullopt);
  } else {
    for (auto v : test::values_of<Int64Type>(p)) out.push_back(v);
  }
  return out;
}

// Renders each row as display text. A failed row becomes an "error: ..." entry instead of
// stopping, so a mismatch shows which row failed and why.
std::vector<std::string> texts(const Series& s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.len(); ++i) {
    auto t = value_text(s.get_value_unchecked(i), kNoCut);
    out.push_back(t ? *t : "error: " + t.error().display());
  }
  return out;
}

Series int64_series(const Opt64& v) { return test::make_series<Int64Type>("x", v); }

// Builds a temporal column from raw integers counted in the type's own unit: days for Date, ticks
// of the time unit for Datetime and Duration, nanoseconds for Time.
Series temporal(const DataType& dtype, const Opt64& v) {
  Series s = int64_series(v);
  if (dtype.is(DTag::Date)) {
    // Date needs Int32 storage, so the integers are narrowed first. The strict mode makes a day
    // number outside Int32 fail the check below rather than turn into a null unnoticed.
    auto cast = series_cast(s, DataType::int32(), CastMode::Strict);
    EXPECT_TRUE(cast.has_value());
    s = *cast;
  }
  auto out = series_from_physical(s, dtype);
  EXPECT_TRUE(out.has_value());
  return *out;
}

TEST(SeriesTemporalTest, ArrowArraysToSeriesAndBack) {
  // Large enough that converting seconds to milliseconds, a factor of 1000, overflows Int64. The
  // import is expected to store null for such a value.
  const int64_t big = INT64_MAX / 10;
  // Each case runs an Arrow array in and out again. The types at the two ends may differ: date64
  // and second-based arrays come back in milliseconds, and microsecond times come back in
  // nanoseconds, because the Series keeps its own unit and not the source's.
  struct Case {
    ArrowDataType arrow;
    Opt64 values;
    DataType dtype;
    // The physical values after import, in the unit of dtype. For time64 in microseconds,
    // 86'399'999'999 becomes 86'399'999'999'000 ns, while 86'400'000'000 is a full day and -1 is
    // negative, so both fall outside a day and become null.
    Opt64 stored;
    ArrowDataType back;
  } cases[] = {
      {ArrowDataType::date64(), {86'400'000, -1, std::nullopt}, DataType::datetime(TimeUnit::Milliseconds),
       {86'400'000, -1, std::nullopt}, ArrowDataType::timestamp(arrow::TimeUnit::Millisecond)},
      {ArrowDataType::timestamp(arrow::TimeUnit::Second, NameStr("")), {1, -2, std::nullopt, big},
       DataType::datetime(TimeUnit::Milliseconds), {1000, -2000, std::nullopt, std::nullopt},
       ArrowDataType::timestamp(arrow::TimeUnit::Millisecond)},
      {ArrowDataType::timestamp(arrow::TimeUnit::Microsecond, NameStr("UTC")), {-1, 5},
       DataType::datetime(TimeUnit::Microseconds, NameStr("UTC")), {-1, 5},
       ArrowDataType::timestamp(arrow::TimeUnit::Microsecond, NameStr("UTC"))},
      {ArrowDataType::timestamp(arrow::TimeUnit::Nanosecond, NameStr("Europe/Berlin")), {std::nullopt, INT64_MIN},
       DataType::datetime(TimeUnit::Nanoseconds, NameStr("Europe/Berlin")), {std::nullopt, INT64_MIN},
       ArrowDataType::timestamp(arrow::TimeUnit::Nanosecond, NameStr("Europe/Berlin"))},
      {ArrowDataType::duration(arrow::TimeUnit::Second), {1, -1, std::nullopt}, DataType::duration(TimeUnit::Milliseconds),
       {1000, -1000, std::nullopt}, ArrowDataType::duration(arrow::TimeUnit::Millisecond)},
      {ArrowDataType::duration(arrow::TimeUnit::Nanosecond), {-7}, DataType::duration(TimeUnit::Nanoseconds), {-7},
       ArrowDataType::duration(arrow::TimeUnit::Nanosecond)},
      {ArrowDataType::time64(arrow::TimeUnit::Microsecond), {86'399'999'999, 86'400'000'000, -1, std::nullopt},
       DataType::time(), {86'399'999'999'000, std::nullopt, std::nullopt, std::nullopt},
       ArrowDataType::time64(arrow::TimeUnit::Nanosecond)},
      {ArrowDataType::time64(arrow::TimeUnit::Nanosecond), {0, 86'399'999'999'999}, DataType::time(),
       {0, 86'399'999'999'999}, ArrowDataType::time64(arrow::TimeUnit::Nanosecond)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arrow.debug());
    ASSERT_OK_AND_ASSIGN(Series s, series_try_from_arrow_chunks(NameStr("t"), arrow_chunk<int64_t>(c.arrow, c.values)));
    EXPECT_EQ(s.dtype(), c.dtype);
    EXPECT_EQ(physical_values(s), c.stored);
    ASSERT_OK_AND_ASSIGN(ChunkVec back, series_to_arrow_chunks(s));
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->dtype(), c.back);
    // Values nulled on import must also be null in the exported array, so the count is compared
    // with the Series and not with the input.
    EXPECT_EQ(back[0]->null_count(), s.null_count());
  }
}

TEST(SeriesTemporalTest, ThirtyTwoBitArrowArrays) {
  // Day numbers count from 1970-01-01, so -1 is the last day of 1969.
  ASSERT_OK_AND_ASSIGN(Series d, series_try_from_arrow_chunks(NameStr("d"), arrow_chunk<int32_t>(
                                     ArrowDataType::date32(), {0, -1, 19000, std::nullopt})));
  EXPECT_EQ(d.dtype(), DataType::date());
  EXPECT_EQ(texts(d), (std::vector<std::string>{"1970-01-01", "1969-12-31", "2022-01-08", "null"}));
  ASSERT_OK_AND_ASSIGN(ChunkVec back, series_to_arrow_chunks(d));
  EXPECT_EQ(back[0]->dtype(), ArrowDataType::date32());

  // 1500 ms is stored as 1'500'000'000 ns. A negative time and exactly 24 hours both lie outside
  // the range of a time of day and become null, which gives the count of two below.
  ASSERT_OK_AND_ASSIGN(Series t, series_try_from_arrow_chunks(NameStr("t"), arrow_chunk<int32_t>(
                                     ArrowDataType::time32(arrow::TimeUnit::Millisecond), {1500, -1, 86'400'000})));
  EXPECT_EQ(t.dtype(), DataType::time());
  EXPECT_EQ(physical_values(t), (Opt64{1'500'000'000, std::nullopt, std::nullopt}));
  EXPECT_EQ(t.null_count(), 2u);
}

TEST(SeriesTemporalTest, CastMatrix) {
  const DataType ns = DataType::datetime(TimeUnit::Nanoseconds);
  const DataType us = DataType::datetime(TimeUnit::Microseconds);
  const DataType ms = DataType::datetime(TimeUnit::Milliseconds);
  // Points in time round down when the unit gets coarser, while durations round toward zero: -1500
  // us becomes -2 ms as a datetime but -1 ms as a duration. Likewise -1 ns falls on day -1, at
  // 86'399'999'999'999 ns into that day.
  struct Case {
    DataType from;
    Opt64 values;
    DataType to;
    // In the non-strict mode a null also stands for overflow. INT32_MAX days fits a Date, but
    // multiplied by 86'400'000'000'000 ns per day it is far beyond Int64.
    Opt64 expected;
  } cases[] = {
      {ns, {-1, 0, std::nullopt}, DataType::date(), {-1, 0, std::nullopt}},
      {ns, {-1}, DataType::time(), {86'399'999'999'999}},
      {ms, {-1, 86'399'999, 86'400'000}, DataType::date(), {-1, 0, 1}},
      {us, {-1500, 1500}, ms, {-2, 1}},
      {ms, {INT64_MAX / 1000, 3}, ns, {std::nullopt, 3'000'000}},
      {DataType::duration(TimeUnit::Microseconds), {-1500, 1500}, DataType::duration(TimeUnit::Milliseconds), {-1, 1}},
      {DataType::duration(TimeUnit::Milliseconds), {INT64_MAX / 10, -2}, DataType::duration(TimeUnit::Microseconds),
       {std::nullopt, -2000}},
      {DataType::date(), {1, -1}, DataType::datetime(TimeUnit::Microseconds, NameStr("UTC")), {86'400'000'000, -86'400'000'000}},
      {DataType::date(), {INT32_MAX}, ns, {std::nullopt}},
      {DataType::time(), {1'999'999}, DataType::duration(TimeUnit::Milliseconds), {1}},
      {ms, {7, std::nullopt}, DataType::int64(), {7, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.debug() + " to " + c.to.debug());
    ASSERT_OK_AND_ASSIGN(Series out, series_cast(temporal(c.from, c.values), c.to, CastMode::NonStrict));
    EXPECT_EQ(out.dtype(), c.to);
    // An Int64 target is already physical, so it is read directly. Temporal targets go through
    // their stored integers.
    EXPECT_EQ(c.to.is_temporal() ? physical_values(out) : test::values_of<Int64Type>(out), c.expected);
  }
  // An overflow is refused by the strict mode, never wrapped.
  EXPECT_ENGINE_ERROR(InvalidOperation, "", series_cast(temporal(ms, {INT64_MAX / 1000}), ns, CastMode::Strict));
  // The non-strict mode forgives values, not type pairs: an unsupported pair is an error even
  // there. This one also names the function to use instead.
  EXPECT_ENGINE_ERROR(InvalidOperation, "casting from Time to Datetime(Microseconds, None) not supported; consider using `dt.combine`",
                      series_cast(temporal(DataType::time(), {1}), us, CastMode::NonStrict));
  EXPECT_ENGINE_ERROR(InvalidOperation, "casting from Duration(Milliseconds) to Date not supported",
                      series_cast(temporal(DataType::duration(TimeUnit::Milliseconds), {1}), DataType::date(),
                                  CastMode::NonStrict));
  EXPECT_ENGINE_ERROR(InvalidOperation, "casting from Date to Time not supported",
                      series_cast(temporal(DataType::date(), {1}), DataType::time(), CastMode::NonStrict));
}

TEST(SeriesTemporalTest, SortednessSurvivesCoarserCasts) {
  // In days these become 0, 0, 1 and in milliseconds 0, 5000, 90'000'000. Rounding down can merge
  // neighbours but cannot swap them, so the ascending flag still holds.
  Series s = temporal(DataType::datetime(TimeUnit::Microseconds), {1, 5'000'000, 90'000'000'000});
  series_set_sortedness(s, Sortedness::Ascending);
  ASSERT_OK_AND_ASSIGN(Series d, series_cast(s, DataType::date(), CastMode::NonStrict));
  EXPECT_EQ(series_sortedness(d), Sortedness::Ascending);
  ASSERT_OK_AND_ASSIGN(Series m, series_cast(s, DataType::datetime(TimeUnit::Milliseconds), CastMode::NonStrict));
  EXPECT_EQ(series_sortedness(m), Sortedness::Ascending);
}

TEST(SeriesTemporalTest, CastsToText) {
  // The fraction has three, six or nine digits according to the unit, even when it is zero. Zoned
  // values are shifted to local time and end in a numeric offset, and years outside 0 to 9999
  // carry a sign.
  struct Case {
    DataType from;
    // Day -719'529 is the day before 0000-01-01, hence year -1. For the "+01:00" case the instant
    // is midnight UTC of that same day, so the local text reads 01:00. A time of
    // 47'109'500'000'000 ns is 13:05:09.5 and loses its half second.
    Opt64 values;
    std::vector<std::optional<std::string_view>> expected;
  } cases[] = {
      {DataType::date(), {19'782, std::nullopt, -719'529, 2'932'897}, {"2024-02-29", std::nullopt, "-0001-12-31", "+10000-01-01"}},
      {DataType::datetime(TimeUnit::Milliseconds), {-1, 0}, {"1969-12-31 23:59:59.999", "1970-01-01 00:00:00.000"}},
      {DataType::datetime(TimeUnit::Microseconds), {1}, {"1970-01-01 00:00:00.000001"}},
      {DataType::datetime(TimeUnit::Microseconds), {std::nullopt, 253'402'300'800'000'000, 86'399'999'999},
       {std::nullopt, "+10000-01-01 00:00:00.000000", "1970-01-01 23:59:59.999999"}},
      {DataType::datetime(TimeUnit::Milliseconds, NameStr("+01:00")), {-62'167'305'600'000, std::nullopt},
       {"-0001-12-31 01:00:00.000+01:00", std::nullopt}},
      {DataType::datetime(TimeUnit::Nanoseconds, NameStr("UTC")), {0}, {"1970-01-01 00:00:00.000000000+00:00"}},
      {DataType::datetime(TimeUnit::Milliseconds, NameStr("Europe/Berlin")), {1'719'792'000'000},
       {"2024-07-01 02:00:00.000+02:00"}},
      {DataType::datetime(TimeUnit::Milliseconds, NameStr("-05:30")), {0}, {"1969-12-31 18:30:00.000-05:30"}},
      // Times of day by "%T": the fraction is not written.
      {DataType::time(), {3'600'000'000'000, 47'109'500'000'000, std::nullopt}, {"01:00:00", "13:05:09", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from.debug());
    // Strict mode passes although several cases hold nulls: a null in the input stays null and
    // does not count as a failed conversion.
    ASSERT_OK_AND_ASSIGN(Series out, series_cast(temporal(c.from, c.values), DataType::string(), CastMode::Strict));
    EXPECT_EQ(test::values_of<StringType>(out), c.expected);
  }
  // Texts over several chunks keep their order; a value the calendar cannot show is an error.
  Series two = temporal(DataType::datetime(TimeUnit::Milliseconds), {1'500, std::nullopt});
  // The appended row arrives as a separate piece after a null, so the test would notice texts that
  // were reordered or nulls that shifted between the pieces.
  ASSERT_OK(series_append(two, temporal(DataType::datetime(TimeUnit::Milliseconds), {-1})));
  // This local variable hides the texts helper until the end of the test.
  ASSERT_OK_AND_ASSIGN(Series texts, series_cast(two, DataType::string(), CastMode::Strict));
  EXPECT_EQ(test::values_of<StringType>(texts),
            (std::vector<std::optional<std::string_view>>{"1970-01-01 00:00:01.500", std::nullopt,
                                                          "1969-12-31 23:59:59.999"}));
  // The largest Int64 count of milliseconds is a valid stored value but lies beyond the calendar's
  // years, so the failure appears only when a text is asked for.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime",
                      series_cast(temporal(DataType::datetime(TimeUnit::Milliseconds), {INT64_MAX}),
                                  DataType::string(), CastMode::Strict));
  // The unknown zone name is accepted when the column is built and refused only here, where the
  // offset is needed.
  EXPECT_ENGINE_ERROR(InvalidOperation, "timezone \"Nowhere/Land\" cannot be parsed",
                      series_cast(temporal(DataType::datetime(TimeUnit::Milliseconds, NameStr("Nowhere/Land")), {0}),
                                  DataType::string(), CastMode::Strict));
  EXPECT_ENGINE_ERROR(InvalidOperation, "casting from Duration(Milliseconds) to String not supported",
                      series_cast(temporal(DataType::duration(TimeUnit::Milliseconds), {1}), DataType::string(),
                                  CastMode::Strict));
}

TEST(SeriesTemporalTest, DisplayTextsWithZones) {
  // Display differs from the cast to String: a named zone shows its abbreviation and the fraction
  // appears only when it is not zero. Berlin switches between CET and CEST by date, Dubai has no
  // lettered abbreviation and shows "+04", and an unknown zone falls back to the raw count with
  // the name in brackets instead of an error.
  struct Case {
    AnyValue value;
    std::string text;
  } cases[] = {
      {AnyValue(av::Datetime{0, TimeUnit::Milliseconds, "UTC"}), "1970-01-01 00:00:00 +00:00"},
      {AnyValue(av::Datetime{0, TimeUnit::Milliseconds, "+02:00"}), "1970-01-01 02:00:00 +02:00"},
      {AnyValue(av::Datetime{1'704'067'200'000, TimeUnit::Milliseconds, "Europe/Berlin"}), "2024-01-01 01:00:00 CET"},
      {AnyValue(av::Datetime{1'719'792'000'000, TimeUnit::Milliseconds, "Europe/Berlin"}), "2024-07-01 02:00:00 CEST"},
      {AnyValue(av::Datetime{-1, TimeUnit::Nanoseconds, "Asia/Kolkata"}), "1970-01-01 05:29:59.999999999 IST"},
      {AnyValue(av::Datetime{0, TimeUnit::Milliseconds, "Asia/Dubai"}), "1970-01-01 04:00:00 +04"},
      {AnyValue(av::Datetime{5, TimeUnit::Milliseconds, "Nowhere/Land"}), "5 (Nowhere/Land)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_OK_AND_ASSIGN(std::string text, value_text(c.value, kNoCut));
    EXPECT_EQ(text, c.text);
  }
}

TEST(SeriesTemporalTest, AllNullCastsAndFullNulls) {
  const DataType zoned = DataType::datetime(TimeUnit::Microseconds, NameStr("UTC"));
  // The whole type must survive in a column without values, including its unit and zone.
  Series nulls = series_full_null(NameStr("n"), 3, zoned);
  EXPECT_EQ(nulls.dtype(), zoned);
  EXPECT_EQ(nulls.null_count(), 3u);
  // Strict mode reports values that fail to convert. Input nulls are not failures, so an all-null
  // column casts cleanly.
  ASSERT_OK_AND_ASSIGN(Series cast, series_cast(int64_series({std::nullopt, std::nullopt}), DataType::date(),
                                                CastMode::Strict));
  EXPECT_EQ(cast.dtype(), DataType::date());
  EXPECT_EQ(texts(cast), (std::vector<std::string>{"null", "null"}));
}

TEST(SeriesTemporalTest, Arithmetic) {
  const DataType ms = DataType::duration(TimeUnit::Milliseconds);
  Series dates = temporal(DataType::date(), {19'781, std::nullopt});  // 2024-02-28
  // 86'400'000 ms is exactly one day, which leads into February 29 because 2024 is a leap year.
  ASSERT_OK_AND_ASSIGN(Series plus, dates.impl().add_to(temporal(ms, {86'400'000, 86'400'000})));
  EXPECT_EQ(texts(plus), (std::vector<std::string>{"2024-02-29", "null"}));
  Series march = temporal(DataType::date(), {19'783});
  // Taking a single millisecond from March 1 already lands on the day before: the result is
  // rounded down to whole days, so 19'783 becomes 19'782.
  ASSERT_OK_AND_ASSIGN(Series minus_one, march.impl().subtract(temporal(ms, {1})));
  EXPECT_EQ(texts(minus_one), (std::vector<std::string>{"2024-02-29"}));
  // The difference of two dates is a Duration in milliseconds: 2 days × 86'400'000 = 172'800'000.
  ASSERT_OK_AND_ASSIGN(Series diff, march.impl().subtract(temporal(DataType::date(), {19'781})));
  EXPECT_EQ(diff.dtype(), ms);
  EXPECT_EQ(physical_values(diff), (Opt64{172'800'000}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "add operation not supported for dtypes `date` and `date`",
                      dates.impl().add_to(dates));
  EXPECT_ENGINE_ERROR(InvalidOperation, "mul operation not supported for dtypes `date` and `i64`",
                      dates.impl().multiply(int64_series({1})));
  const DataType dt = DataType::datetime(TimeUnit::Microseconds);
  // Two datetimes of the same unit give a duration in that unit, here 10 - 4 = 6 us, with no
  // conversion to milliseconds as for dates.
  ASSERT_OK_AND_ASSIGN(Series span, temporal(dt, {10}).impl().subtract(temporal(dt, {4})));
  EXPECT_EQ(span.dtype(), DataType::duration(TimeUnit::Microseconds));
  EXPECT_EQ(physical_values(span), (Opt64{6}));
}

TEST(SeriesTemporalTest, DurationAndTimeArithmetic) {
  const DataType ms = DataType::duration(TimeUnit::Milliseconds);
  const DataType us = DataType::duration(TimeUnit::Microseconds);
  const Series d = temporal(ms, {10, 20, std::nullopt});
  // Numbers scale a duration: integers as Int64 (a zero divisor gives null, division floors), floats truncated.
  ASSERT_OK_AND_ASSIGN(Series times, d.impl().multiply(test::make_series<Float64Type>("f", {1.5, 1.5, 1.5})));
  EXPECT_EQ(times.dtype(), ms);
  EXPECT_EQ(physical_values(times), (Opt64{15, 30, std::nullopt}));
  // The one-row factor is broadcast over the three rows, and the null row stays null.
  ASSERT_OK_AND_ASSIGN(Series by_int, d.impl().multiply(test::make_series<Int32Type>("i", {3})));
  EXPECT_EQ(physical_values(by_int), (Opt64{30, 60, std::nullopt}));
  // Division rounds down, so -7 / 2 gives -4 and not -3. The zero divisor affects its own row
  // alone.
  ASSERT_OK_AND_ASSIGN(Series halves, temporal(ms, {7, -7, 7}).impl().divide(int64_series({2, 2, 0})));
  EXPECT_EQ(physical_values(halves), (Opt64{3, -4, std::nullopt}));
  // Dividing by another duration gives a plain number, and the units are reconciled first: 5000 us
  // is 5 ms, so 10 ms / 5 ms = 2.0.
  ASSERT_OK_AND_ASSIGN(Series ratio, temporal(ms, {10}).impl().divide(temporal(us, {5000})));
  EXPECT_EQ(ratio.dtype(), DataType::float64());
  EXPECT_EQ(test::values_of<Float64Type>(ratio), (std::vector<std::optional<double>>{2.0}));
  // The remainder matches the division that rounds down and takes the sign of the divisor: -7 = -3
  // × 3 + 2, which gives 2 and not -1.
  ASSERT_OK_AND_ASSIGN(Series rem, temporal(ms, {7, -7}).impl().remainder(temporal(ms, {3, 3})));
  EXPECT_EQ(rem.dtype(), ms);
  EXPECT_EQ(physical_values(rem), (Opt64{1, 2}));
  // Unlike the division above, remainder does not reconcile units. Addition and subtraction refuse
  // the mix as well, under a different message.
  EXPECT_ENGINE_ERROR(InvalidOperation, "dtypes and units must be equal in duration arithmetic",
                      d.impl().remainder(temporal(us, {1, 1, 1})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "units are different", d.impl().add_to(temporal(us, {1, 1, 1})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "units are different", d.impl().subtract(temporal(us, {1, 1, 1})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "mul operation not supported for dtypes `duration[ms]` and `str`",
                      d.impl().multiply(test::make_series<StringType>("s", {"a"})));
  // A duration plus a datetime keeps the datetime's zone; plus a date it adds whole days, rounded down.
  const DataType zoned = DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC"));
  // The datetime is on the right here, so the result type must come from that operand and not from
  // the left one as in most arithmetic above.
  ASSERT_OK_AND_ASSIGN(Series later, temporal(ms, {500}).impl().add_to(temporal(zoned, {1000})));
  EXPECT_EQ(later.dtype(), zoned);
  EXPECT_EQ(physical_values(later), (Opt64{1500}));
  // -1 ms counts as day -1 and 86'400'000 ms as day 1.
  ASSERT_OK_AND_ASSIGN(Series day, temporal(ms, {-1, 86'400'000}).impl().add_to(temporal(DataType::date(), {0, 0})));
  EXPECT_EQ(day.dtype(), DataType::date());
  EXPECT_EQ(physical_values(day), (Opt64{-1, 1}));
  // Dispersions are durations of the column's unit; the variance is taken in milliseconds.
  auto duration_of = [](const Result<Scalar>& r) -> std::string {
    // Errors, nulls and other types also become text, so each expectation below can compare one
    // string and a failure shows what came back instead.
    if (!r) return "error: " + r.error().display();
    if (const auto* v = std::get_if<av::Duration>(&r->value.storage())) {
      return std::to_string(v->value) + (v->unit == TimeUnit::Milliseconds ? "ms" : v->unit == TimeUnit::Microseconds ? "us" : "ns");
    }
    return r->value.is_null() ? "null" : "not a duration";
  };
  // The mean is 2000 us and the squared deviations add up to 2'000'000, divided by 2 - 1 because
  // the null is not counted. The root, 1414.2, is cut to 1414 us. In milliseconds the values are 1
  // and 3, which gives a variance of 2.
  const Series spread = temporal(us, {1000, 3000, std::nullopt});
  EXPECT_EQ(duration_of(spread.std_reduce(1)), "1414us");
  ASSERT_OK_AND_ASSIGN(Scalar var, spread.var_reduce(1));
  EXPECT_EQ(var.dtype, ms);
  EXPECT_EQ(duration_of(var), "2ms");
  // One value with one degree of freedom removed leaves a divisor of zero, so the answer is null.
  EXPECT_EQ(duration_of(temporal(us, {1}).std_reduce(1)), "null");
  // A time of day only subtracts another: the difference is a Duration in nanoseconds, no wrap at midnight.
  const Series t = temporal(DataType::time(), {0, std::nullopt});
  // Midnight minus 23:59:59 stays negative, and the null row stays null whatever it is paired
  // with.
  ASSERT_OK_AND_ASSIGN(Series back, t.impl().subtract(temporal(DataType::time(), {86'399'000'000'000, 1})));
  EXPECT_EQ(back.dtype(), DataType::duration(TimeUnit::Nanoseconds));
  EXPECT_EQ(physical_values(back), (Opt64{-86'399'000'000'000, std::nullopt}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot subtract a time dtype with a series of type: i64",
                      t.impl().subtract(int64_series({1, 1})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "add operation not supported for dtypes `time` and `time`", t.impl().add_to(t));
}

TEST(SeriesTemporalTest, StructureKeepsTheLogicalType) {
  const DataType dt = DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC"));
  Series s = temporal(dt, {1, 2, std::nullopt, 4});
  EXPECT_EQ(s.slice(1, 2).dtype(), dt);
  EXPECT_EQ(s.reverse().dtype(), dt);
  EXPECT_EQ(s.shift(1).dtype(), dt);
  EXPECT_EQ(s.drop_nulls().len(), 3u);
  EXPECT_EQ(s.drop_nulls().dtype(), dt);
  // The positions are out of order on purpose: rows 3 and 0 must come back as 4, 1, with unit and
  // zone intact.
  ASSERT_OK_AND_ASSIGN(Series g, s.gather_by_slice(std::vector<uint32_t>{3, 0}));
  EXPECT_EQ(physical_values(g), (Opt64{4, 1}));
  EXPECT_EQ(g.dtype(), dt);
  ASSERT_OK_AND_ASSIGN(AnyValue v, s.get_value(0));
  EXPECT_EQ(value_text(v, kNoCut).value(), "1970-01-01 00:00:00.001 +00:00");
  EXPECT_ENGINE_ERROR(OutOfBounds, "index 4 is out of bounds for sequence of length 4", s.get_value(4));
  // Differs from s in both unit and zone. The free function and the method on the implementation
  // each check the type and report it in their own words.
  Series other = temporal(DataType::datetime(TimeUnit::Microseconds), {1});
  EXPECT_ENGINE_ERROR(SchemaMismatch, "is incompatible with expected type", series_append(s, other));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "cannot append series, data types don't match", s.make_mut().append(other));
  // Source and target are the same Series, so the append must take the four existing rows once and
  // not read the rows it is adding.
  ASSERT_OK(series_append(s, s));
  EXPECT_EQ(s.len(), 8u);
  Series named = s;
  // The rename must touch the copy alone. The last check of this test confirms that s keeps its
  // own name.
  named.rename(NameStr("renamed"));
  EXPECT_EQ(named.field().name, NameStr("renamed"));
  EXPECT_EQ(named.field().dtype, dt);
  EXPECT_EQ(s.name(), NameStr("x"));
}

TEST(SeriesTemporalTest, DurationTotalsAndClockFields) {
  // Owns the Series built by dur, which returns a reference into the column. Without it the Series
  // would be destroyed when the lambda returns and leave that reference dangling.
  std::vector<Series> keep;
  auto dur = [&](TimeUnit u, Opt64 v) -> const DurationColumn& {
    keep.push_back(temporal(DataType::duration(u), v));
    return downcast_series<DurationColumn>(keep.back().impl(), DataType::duration(u));
  };
  // Totals round toward zero, so -1 ms is 0 days, whereas adding the same duration to a date moves
  // it back by a whole day.
  EXPECT_EQ(duration_total(dur(TimeUnit::Milliseconds, {-1, 86'400'000}), DurationTotal::Days).to_options(),
            (Opt64{0, 1}));
  EXPECT_EQ(duration_total(dur(TimeUnit::Milliseconds, {2}), DurationTotal::Microseconds).to_options(), (Opt64{2000}));
  // -90 seconds is -1.5 minutes, cut to -1. Rounding down would give -2.
  EXPECT_EQ(duration_total(dur(TimeUnit::Nanoseconds, {-90'000'000'000}), DurationTotal::Minutes).to_options(),
            (Opt64{-1}));
  // 45'296 seconds is 12 × 3600 + 34 × 60 + 56, plus 7 ns, so every field has a different value
  // and a mix-up would show.
  const Series time = temporal(DataType::time(), {45'296'000'000'007});
  const TimeColumn& t = downcast_series<TimeColumn>(time.impl(), DataType::time());
  EXPECT_EQ(test::values_of<Int8Type>(time_clock_field(t, ClockField::Hour)), (std::vector<std::optional<int8_t>>{12}));
  EXPECT_EQ(test::values_of<Int8Type>(time_clock_field(t, ClockField::Minute)), (std::vector<std::optional<int8_t>>{34}));
  EXPECT_EQ(test::values_of<Int8Type>(time_clock_field(t, ClockField::Second)), (std::vector<std::optional<int8_t>>{56}));
  // This field can reach 999'999'999, which needs Int32, while hours, minutes and seconds fit in
  // Int8.
  EXPECT_EQ(test::values_of<Int32Type>(time_clock_field(t, ClockField::Nanosecond)),
            (std::vector<std::optional<int32_t>>{7}));
}

}  // namespace
}  // namespace vexil

namespace vexil {
namespace {

TEST(SeriesTemporalTest, TextsParseIntoDatesAndDatetimes) {
  // The second text is February 29 of a common year and the third has a month 13: well-formed
  // texts that name no real day.
  Series dates = test::make_series<StringType>("d", {"2024-02-29", "2023-02-29", "2024-13-01", std::nullopt});
  ASSERT_OK_AND_ASSIGN(Series d, series_cast(dates, DataType::date(), CastMode::NonStrict));
  EXPECT_EQ(d.dtype(), DataType::date());
  EXPECT_EQ(physical_values(d), (Opt64{19'782, std::nullopt, std::nullopt, std::nullopt}));
  // The strict mode counts the two bad texts against all four rows and quotes them. The null row
  // is part of the total but not a failure.
  EXPECT_ENGINE_ERROR(InvalidOperation, "failed in column 'd' for 2 out of 4 values: [\"2023-02-29\", \"2024-13-01\"]",
                      series_cast(dates, DataType::date(), CastMode::Strict));

  // Without a zone the wall clock counts and an offset is ignored; a blank for the "T" or a date alone is no
  // timestamp.
  Series stamps = test::make_series<StringType>(
      "t", {"1969-12-31T23:59:59.999", "2024-01-01T00:00:01.500+05:00", "2024-01-01 00:00:01", "2024-01-01", "x"});
  // The second stamp yields 1'704'067'201'500, which is 00:00:01.500 read as if it were UTC, with
  // its "+05:00" left out of the sum.
  ASSERT_OK_AND_ASSIGN(Series t, series_cast(stamps, DataType::datetime(TimeUnit::Milliseconds), CastMode::NonStrict));
  EXPECT_EQ(physical_values(t), (Opt64{-1, 1'704'067'201'500, std::nullopt, std::nullopt, std::nullopt}));
  // With a zone only texts that name their instant convert; the result keeps the zone.
  const DataType berlin = DataType::datetime(TimeUnit::Milliseconds, NameStr("Europe/Berlin"));
  ASSERT_OK_AND_ASSIGN(Series z, series_cast(stamps, berlin, CastMode::NonStrict));
  EXPECT_EQ(z.dtype(), berlin);
  // Here the offset does count: five hours, 18'000'000 ms, are subtracted from the wall-clock
  // value above. The first stamp, which converted without a zone, is now null because it names no
  // offset.
  EXPECT_EQ(physical_values(z), (Opt64{std::nullopt, 1'704'049'201'500, std::nullopt, std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace vexil
