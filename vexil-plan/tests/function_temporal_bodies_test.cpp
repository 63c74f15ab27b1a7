/// The temporal function bodies through the callables, each result checked against the planned Field.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-core/series/downcast.h"
#include "vexil-plan/tests/function_check.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test_support::call_column;
using test_support::call_function;
using T = FunctionKind::Temporal;
using I64 = std::vector<std::optional<int64_t>>;
constexpr auto N = std::nullopt;

template <class Tag>
Column col(std::vector<std::optional<typename Tag::Value>> v, std::string_view name = "x") {
  return Column(wrap_column_as_series(ChunkedColumn<Tag>::from_options(NameStr(name), v)));
}
// Takes the values as the type stores them: days for a Date, ticks of its unit for a Datetime or
// Duration, nanoseconds for a Time. A Date is stored as i32, so the i64 input is narrowed before
// it is relabelled.
Column temporal_col(const DataType& dtype, const I64& v, std::string_view name = "t") {
  Series s = wrap_column_as_series(Int64Column::from_options(NameStr(name), v));
  if (dtype.is(DTag::Date)) s = *series_cast(s, DataType::int32(), CastMode::Strict);
  return Column(*series_from_physical(s, dtype));
}
// Widens to i64 whatever the output type stores, so i8 fields, i32 years and booleans can be
// compared with one list type; true reads as 1 and false as 0.
I64 physical(const Column& c) {
  const Series p = series_to_physical(c.materialized_series());
  return downcast_series<Int64Type>(*series_cast(p, DataType::int64(), CastMode::Strict)).to_options();
}
FunctionKind dt(T t, TimeUnit u = TimeUnit::Nanoseconds) { return FunctionKind::temporal(t, u); }

TEST(TemporalFunctionBodies, FieldsTotalsAndUnits) {
  // Day 0 is 1970-01-01 and day -1 is 1969-12-31, so the second row covers a negative day count
  // and the third a null.
  const Column date = temporal_col(DataType::date(), {0, -1, N});
  struct Case {
    T kind;
    I64 want;
  };
  // Weekdays count from Monday as 1: 1970-01-01 was a Thursday, 4, and the day before a Wednesday,
  // 3. Both lie in the same ISO week, the first of 1970, so the ISO year of 1969-12-31 is 1970
  // while its calendar year is 1969.
  for (const Case& c : std::vector<Case>{{T::Year, {1970, 1969, N}}, {T::OrdinalDay, {1, 365, N}},
                                         {T::IsoYear, {1970, 1970, N}}, {T::WeekDay, {4, 3, N}},
                                         {T::Century, {20, 20, N}}, {T::Millennium, {2, 2, N}},
                                         {T::IsLeapYear, {0, 0, N}}}) {
    ASSERT_OK_AND_ASSIGN(Column out, call_column(dt(c.kind), {date}));
    EXPECT_EQ(physical(out), c.want) << function_kind_display(dt(c.kind));
  }
  EXPECT_ENGINE_ERROR(InvalidOperation, "`hour` operation not supported for dtype `date`",
                      call_function(dt(T::Hour), {date}));
  const Column ms = temporal_col(DataType::datetime(TimeUnit::Milliseconds), {1'234, N});
  // 1234 ms is 1 s and 234 ms; the field is the part below the second, 234, and the microsecond
  // field is that same part in a finer unit, 234000.
  ASSERT_OK_AND_ASSIGN(Column milli, call_column(dt(T::Millisecond), {ms}));
  EXPECT_EQ(physical(milli), (I64{234, N}));
  ASSERT_OK_AND_ASSIGN(Column micro, call_column(dt(T::Microsecond), {ms}));
  EXPECT_EQ(physical(micro), (I64{234'000, N}));
  const Column time = temporal_col(DataType::time(), {3'723'000'000'123});
  ASSERT_OK_AND_ASSIGN(Column minute, call_column(dt(T::Minute), {time}));
  EXPECT_EQ(physical(minute), (I64{2}));

  const Column dur = temporal_col(DataType::duration(TimeUnit::Milliseconds), {90'061'001, N});
  // A total is not a clock field: 90061001 ms is 25 h 1 min 1.001 s, which gives 25, with the rest
  // dropped, and not 1.
  ASSERT_OK_AND_ASSIGN(Column hours, call_column(dt(T::TotalHours), {dur}));
  EXPECT_EQ(physical(hours), (I64{25, N}));
  EXPECT_FALSE(call_function(dt(T::TotalDays), {date}).has_value());

  // CastTimeUnit converts the values, WithTimeUnit relabels them.
  ASSERT_OK_AND_ASSIGN(Column cast, call_column(dt(T::CastTimeUnit, TimeUnit::Microseconds), {ms}));
  EXPECT_EQ(physical(cast), (I64{1'234'000, N}));
  ASSERT_OK_AND_ASSIGN(Column with, call_column(dt(T::WithTimeUnit, TimeUnit::Microseconds), {ms}));
  EXPECT_EQ(physical(with), (I64{1'234, N}));
  EXPECT_EQ(with.dtype(), DataType::datetime(TimeUnit::Microseconds));
  EXPECT_ENGINE_ERROR(ComputeError, "dtype `date` has no time unit",
                      call_function(dt(T::CastTimeUnit, TimeUnit::Microseconds), {date}));

  ASSERT_OK_AND_ASSIGN(Column ts, call_column(dt(T::Timestamp, TimeUnit::Milliseconds), {date}));
  EXPECT_EQ(physical(ts), (I64{0, -86'400'000, N}));
  ASSERT_OK_AND_ASSIGN(Column tsn, call_column(dt(T::Timestamp, TimeUnit::Microseconds), {ms}));
  EXPECT_EQ(physical(tsn), (I64{1'234'000, N}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`timestamp` operation not supported for dtype `time`",
                      call_function(dt(T::Timestamp), {time}));

  ASSERT_OK_AND_ASSIGN(Column text, call_column(FunctionKind::to_string("%Y/%m"), {date}));
  EXPECT_EQ(downcast_series<StringType>(text.materialized_series()).to_options(),
            (std::vector<std::optional<std::string_view>>{"1970/01", "1969/12", N}));

  // 1 ms before the epoch belongs to 1969-12-31, day -1. Dividing towards zero would give day 0.
  ASSERT_OK_AND_ASSIGN(Column d2, call_column(dt(T::Date), {temporal_col(DataType::datetime(TimeUnit::Milliseconds), {-1})}));
  EXPECT_EQ(physical(d2), (I64{-1}));
  EXPECT_ENGINE_ERROR(ComputeError, "expected Datetime or Date, got time", call_function(dt(T::Date), {time}));
  EXPECT_ENGINE_ERROR(ComputeError, "expected Datetime, got date", call_function(dt(T::Datetime), {date}));
}

TEST(TemporalFunctionBodies, TruncateReplaceCombineAndBuilders) {
  Column days = temporal_col(DataType::date(), {0, 5, 9});
  column_set_sorted_flag(days, Sortedness::Ascending);
  const Column week = col<StringType>({"1w"}, "every");
  ASSERT_OK_AND_ASSIGN(Column trunc, call_column(dt(T::Truncate), {days, week}));
  // Weeks start on Monday. Day 0 is a Thursday and goes back to day -3, while days 5 and 9 fall in
  // the week that starts on day 4.
  EXPECT_EQ(physical(trunc), (I64{-3, 4, 4}));
  // Truncating by one fixed step never swaps two rows, so the ascending flag can survive; after
  // `Round` the test expects it cleared.
  EXPECT_EQ(column_is_sorted_flag(trunc), Sortedness::Ascending);
  ASSERT_OK_AND_ASSIGN(Column rounded, call_column(dt(T::Round), {days, week}));
  EXPECT_EQ(column_is_sorted_flag(rounded), Sortedness::Not);
  EXPECT_ENGINE_ERROR(InvalidOperation, "`round` operation not supported for dtype `i64` (expected: date/datetime)",
                      call_function(dt(T::Truncate), {col<Int64Type>({1}), week}));

  // Replace casts its parts strictly: a month of 300 does not fit eight bits.
  const Column none = col<Int64Type>({N});
  // A null part keeps the row's own value, so only the year changes: 2000-01-01 is day 10957, and
  // the rows 5 and 9 days into January keep their offsets, 10962 and 10966.
  std::vector<Column> parts = {days, col<Int64Type>({2000}), none, none, none, none, none, none, col<StringType>({"raise"})};
  ASSERT_OK_AND_ASSIGN(Column replaced, call_column(dt(T::Replace), parts));
  EXPECT_EQ(physical(replaced), (I64{10'957, 10'962, 10'966}));
  parts[2] = col<Int64Type>({300});
  EXPECT_FALSE(call_function(dt(T::Replace), parts).has_value());

  // Combine broadcasts a one-row time; the result has no zone.
  const Column zoned = temporal_col(DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC")), {86'400'000 + 5, 0});
  const Column hour = temporal_col(DataType::time(), {3'600'000'000'000});
  ASSERT_OK_AND_ASSIGN(Column combined, call_column(dt(T::Combine, TimeUnit::Milliseconds), {zoned, hour}));
  EXPECT_EQ(combined.dtype(), DataType::datetime(TimeUnit::Milliseconds));
  // The time of the first input is replaced, not added to: its 5 ms are gone. The hour arrives as
  // nanoseconds and is scaled to 3600000 ms.
  EXPECT_EQ(physical(combined), (I64{86'400'000 + 3'600'000, 3'600'000}));
  EXPECT_ENGINE_ERROR(ComputeError, "expected Date or Datetime, got time",
                      call_function(dt(T::Combine, TimeUnit::Milliseconds), {hour, hour}));

  auto ints = [](I64 v) { return col<Int64Type>(v, "c"); };
  // Only the year has two rows; the one-row parts are broadcast, giving 3 o'clock on 2 January of
  // 2024 and of 2025. The 5 is a part below the millisecond and leaves no trace in the result.
  std::vector<Column> ymd = {ints({2024, 2025}), ints({1}), ints({2}), ints({3}), ints({0}), ints({0}), ints({5}),
                             col<StringType>({"raise"})};
  ASSERT_OK_AND_ASSIGN(Column built, call_column(FunctionKind::datetime_function(TimeUnit::Milliseconds, std::nullopt), ymd));
  // The output name is fixed, though the integer inputs are named `c`.
  EXPECT_EQ(built.name(), "datetime");
  EXPECT_EQ(physical(built), (I64{1'704'164'400'000, 1'735'786'800'000}));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot make use of the `time_zone` argument without the 'timezones' feature enabled.",
                      call_function(FunctionKind::datetime_function(TimeUnit::Milliseconds, NameStr("UTC")), ymd));
  ymd[1] = ints({1, 2, 3});
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot do a binary operation on columns of different lengths: got 3 and 2",
                      call_function(FunctionKind::datetime_function(TimeUnit::Milliseconds, std::nullopt), ymd));

  const Column z = ints({0});
  for (const auto& [unit, want] : std::vector<std::pair<TimeUnit, int64_t>>{
           {TimeUnit::Nanoseconds, 90'000'000'000}, {TimeUnit::Microseconds, 90'000'000}, {TimeUnit::Milliseconds, 90'000}}) {
    // The 90 sits in the seconds slot, so it becomes 90 times 10^9, 10^6 or 10^3 ticks depending
    // on the unit; the zeros in the other slots add nothing.
    ASSERT_OK_AND_ASSIGN(Column d, call_column(dt(T::Duration, unit), {z, z, z, z, ints({90}), z, z, z}));
    EXPECT_EQ(physical(d), (I64{want}));
  }
}

}  // namespace
}  // namespace vexil::plan
