/*
 * Compares the calendar and clock fields computed for Date, Datetime and Time columns with answers
 * from the date library and from plain integer arithmetic. Seeded random values with nulls become
 * multi-chunk Series in temporal, pass through date_field, datetime_field or time_field, and are
 * read back as int64 by as_i64. The same inputs go through reference_date_field or
 * reference_clock_field, and the two answers are matched row by row. Zoned values get their offset
 * added first, because the references know only local days and nanoseconds. The closing cases pin
 * boundaries and errors without the references.
 */
#include <date/date.h>
#include <date/iso_week.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/temporal/fields.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Opt64 = std::vector<std::optional<int64_t>>;
constexpr int64_t kNsPerDay = 86'400'000'000'000;

// A Date, Datetime or Time Series over `values` in chunks of 7 rows.
Series temporal(const DataType& dtype, const Opt64& values) {
  // Dates are stored as int32 and the other types as int64, so a Date part is narrowed first. The
  // cast is strict, so a day number beyond int32 fails here instead of wrapping.
  auto typed = [&](const Opt64& part) {
    Series s = test::make_series<Int64Type>("t", part);
    if (dtype.is(DTag::Date)) s = *series_cast(s, DataType::int32(), CastMode::Strict);
    return *series_from_physical(s, dtype);
  };
  // The first part is built outside the loop so that `out` has its dtype even for an empty input.
  // 4000 values give 571 parts of 7 rows and a last one of 3.
  Series out = typed(Opt64(values.begin(), values.begin() + long(std::min<size_t>(values.size(), 7))));
  for (size_t at = 7; at < values.size(); at += 7) {
    EXPECT_OK(series_append(out, typed(Opt64(values.begin() + long(at),
                                             values.begin() + long(std::min(values.size(), at + 7))))));
  }
  return out;
}

// Every field of a Series as Int64 (a Boolean as 0 or 1), nulls kept.
Opt64 as_i64(const Series& s) {
  if (s.dtype().is(DTag::Boolean)) {
    Opt64 out;
    for (const auto& b : test::values_of<BooleanType>(s)) out.push_back(b ? std::optional<int64_t>(*b) : std::nullopt);
    return out;
  }
  return test::values_of<Int64Type>(*series_cast(s, DataType::int64(), CastMode::Strict));
}

// C++ division truncates toward zero, so one is taken off when there is a remainder and the signs
// differ: -1 / 1000 is 0 but floors to -1, while -2000 / 1000 stays -2. Instants before 1970 and
// years before 1 depend on this.
int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The date fields of a day number from the reference calendar.
int64_t reference_date_field(int64_t day, CalendarField f) {
  using namespace date;
  const sys_days sd{days{day}};
  const year_month_day ymd{sd};
  const int64_t y = int(ymd.year());
  // The ISO year and week come from their own conversion because they can disagree with the
  // calendar year: 2021-01-01 lies in week 53 of ISO year 2020.
  const iso_week::year_weeknum_weekday iso{sd};
  switch (f) {
    case CalendarField::Year: return y;
    // Adding 2 before the integer division groups the months by three: March gives 5 / 3 = 1,
    // April 6 / 3 = 2, December 14 / 3 = 4.
    case CalendarField::Quarter: return (unsigned(ymd.month()) + 2) / 3;
    case CalendarField::Month: return unsigned(ymd.month());
    case CalendarField::Day: return unsigned(ymd.day());
    case CalendarField::Week: return unsigned(iso.weeknum());
    // Monday is 1 and Sunday 7, unlike the C encoding where Sunday is 0.
    case CalendarField::Weekday: return weekday{sd}.iso_encoding();
    case CalendarField::OrdinalDay: return (sd - sys_days{ymd.year() / January / 1}).count() + 1;
    case CalendarField::IsoYear: return int(iso.year());
    case CalendarField::IsLeapYear: return ymd.year().is_leap();
    // Centuries start in years ending in 01, hence the shift by one: 2000 gives 19 + 1 = 20 and
    // 2001 gives 20 + 1 = 21. Year 0 floors -1 / 100 to -1 and lands in century 0, where
    // truncation would give 1.
    case CalendarField::Century: return floor_div(y - 1, 100) + 1;
    case CalendarField::Millennium: return floor_div(y - 1, 1000) + 1;
    default: return 0;
  }
}

// Needs a value in [0, kNsPerDay), which is why Hour takes no remainder. Nanosecond is the whole
// fraction of the second, not the digits below a microsecond. For 3'723'000'000'123 the results
// are hour 1, minute 62 % 60 = 2, second 3 and nanosecond 123.
int64_t reference_clock_field(int64_t ns_of_day, CalendarField f) {
  switch (f) {
    case CalendarField::Hour: return ns_of_day / 3'600'000'000'000;
    case CalendarField::Minute: return ns_of_day / 60'000'000'000 % 60;
    case CalendarField::Second: return ns_of_day / 1'000'000'000 % 60;
    case CalendarField::Nanosecond: return ns_of_day % 1'000'000'000;
    default: return 0;
  }
}

// Must stay in step with the cases of reference_date_field: a field listed here without a case
// there would be compared with the default 0.
constexpr CalendarField kDateFields[] = {
    CalendarField::Year,    CalendarField::Quarter,    CalendarField::Month,      CalendarField::Day,
    CalendarField::Week,    CalendarField::Weekday,    CalendarField::OrdinalDay, CalendarField::IsoYear,
    CalendarField::IsLeapYear, CalendarField::Century, CalendarField::Millennium};
constexpr CalendarField kClockFields[] = {CalendarField::Hour, CalendarField::Minute, CalendarField::Second,
                                          CalendarField::Nanosecond};

TEST(CalendarFieldsModel, DatesAgainstReferenceCalendar) {
  std::mt19937_64 rng(57101);
  Opt64 days;
  // Every fifth draw lies within -1000 to 999, moved by -719'528 days to the start of year 0 when
  // i is odd. The others spread over -1'700'000 to 1'699'999.
  for (int i = 0; i < 4000; ++i) {
    // Years about -2700 to 6600, well inside the reference calendar, with the days around 0 and year 0.
    const int64_t d = i % 5 == 0 ? int64_t(rng() % 2000) - 1000 - 719'528 * (i % 2) : int64_t(rng() % 3'400'000) - 1'700'000;
    // The null step of 13 shares no factor with the chunk length of 7, so nulls turn up at every
    // position within a chunk.
    days.push_back(i % 13 == 0 ? std::nullopt : std::optional<int64_t>(d));
  }
  const Series s = temporal(DataType::date(), days);
  const DateColumn& col = downcast_series<DateColumn>(s.impl(), DataType::date());
  for (CalendarField f : kDateFields) {
    SCOPED_TRACE(std::string(calendar_field_name(f)));
    ASSERT_OK_AND_ASSIGN(Series out, date_field(col, f));
    EXPECT_EQ(out.dtype(), calendar_field_dtype(f));
    EXPECT_EQ(out.name(), "t");
    EXPECT_EQ(out.n_chunks(), s.n_chunks());
    const Opt64 got = as_i64(out);
    for (size_t i = 0; i < days.size(); ++i) {
      // Validity is compared first because reading an empty optional below would be undefined.
      // ASSERT leaves the test at the first mismatch.
      ASSERT_EQ(got[i].has_value(), days[i].has_value());
      if (days[i]) {
        ASSERT_EQ(*got[i], reference_date_field(*days[i], f)) << "day " << *days[i];
      }
    }
  }
}

TEST(CalendarFieldsModel, DatetimesInEveryUnitAndZone) {
  // One constant offset stands for the zone, so a zone fits this table only if its offset does not
  // change over the generated range.
  struct Zone {
    std::optional<NameStr> name;
    int64_t offset_seconds;
  };
  // Asia/Kolkata has kept +05:30 since 1945, so the values below have one offset there.
  const std::vector<Zone> zones = {{std::nullopt, 0}, {NameStr("UTC"), 0}, {NameStr("+01:00"), 3600},
                                   {NameStr("Asia/Kolkata"), 19800}};
  std::mt19937_64 rng(57102);
  for (TimeUnit unit : {TimeUnit::Nanoseconds, TimeUnit::Microseconds, TimeUnit::Milliseconds}) {
    const int64_t per_second = unit == TimeUnit::Nanoseconds ? 1'000'000'000 : unit == TimeUnit::Microseconds ? 1'000'000 : 1'000;
    for (const Zone& z : zones) {
      const DataType dtype = DataType::datetime(unit, z.name);
      SCOPED_TRACE(dtype.display());
      Opt64 values;
      for (int i = 0; i < 600; ++i) {
        // 1950 to 2200 (inside the nanosecond range), with New Year instants.
        int64_t sec = int64_t(rng() % 7'800'000'000) - 630'000'000;
        // 1'704'067'200 is 2024-01-01 00:00 UTC. Taking off the offset makes it local midnight,
        // and the draw of -3600 to 3599 seconds puts values on both sides of the local year
        // change. East of UTC, a field read without the zone would then give the wrong year.
        if (i % 7 == 0) sec = 1'704'067'200 - z.offset_seconds + int64_t(rng() % 7200) - 3600;
        values.push_back(i % 11 == 0 ? std::nullopt
                                     : std::optional<int64_t>(sec * per_second + int64_t(rng() % uint64_t(per_second))));
      }
      const Series s = temporal(dtype, values);
      const DatetimeColumn& col = downcast_series<DatetimeColumn>(s.impl(), dtype);
      for (CalendarField f : kDateFields) {
        ASSERT_OK_AND_ASSIGN(Series out, datetime_field(col, f));
        EXPECT_EQ(out.dtype(), calendar_field_dtype(f));
        const Opt64 got = as_i64(out);
        for (size_t i = 0; i < values.size(); ++i) {
          ASSERT_EQ(got[i].has_value(), values[i].has_value());
          if (!values[i]) continue;
          const int64_t local = *values[i] + z.offset_seconds * per_second;
          // Flooring puts instants before 1970 on the day that holds them: -1 ms gives day -1,
          // where truncation would give day 0.
          const int64_t day = floor_div(local, 86'400 * per_second);
          ASSERT_EQ(*got[i], reference_date_field(day, f)) << calendar_field_name(f) << " of " << *values[i];
        }
      }
      for (CalendarField f : kClockFields) {
        ASSERT_OK_AND_ASSIGN(Series out, datetime_field(col, f));
        const Opt64 got = as_i64(out);
        for (size_t i = 0; i < values.size(); ++i) {
          if (!values[i]) continue;
          const int64_t local = *values[i] + z.offset_seconds * per_second;
          // Subtracting the floored day leaves a time of day that is not negative: -1 ms becomes
          // 86'399'999 ms. Scaled to nanoseconds below, that reads 23:59:59 with nanosecond
          // 999'000'000.
          const int64_t within = local - floor_div(local, 86'400 * per_second) * 86'400 * per_second;
          ASSERT_EQ(*got[i], reference_clock_field(within * (1'000'000'000 / per_second), f))
              << calendar_field_name(f) << " of " << *values[i];
        }
      }
    }
  }
}

TEST(CalendarFieldsModel, TimesOfDay) {
  std::mt19937_64 rng(57103);
  // The first and last nanosecond of the day, 01:02:03.000000123 and a null come before the random
  // values. Row 2 is checked again at the end against literal numbers.
  Opt64 values = {0, kNsPerDay - 1, 3'723'000'000'123, std::nullopt};
  for (int i = 0; i < 500; ++i) values.push_back(int64_t(rng() % uint64_t(kNsPerDay)));
  const Series s = temporal(DataType::time(), values);
  const TimeColumn& col = downcast_series<TimeColumn>(s.impl(), DataType::time());
  for (CalendarField f : kClockFields) {
    ASSERT_OK_AND_ASSIGN(Series out, time_field(col, f));
    EXPECT_EQ(out.dtype(), calendar_field_dtype(f));
    const Opt64 got = as_i64(out);
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(got[i].has_value(), values[i].has_value());
      if (values[i]) {
        ASSERT_EQ(*got[i], reference_clock_field(*values[i], f));
      }
    }
  }
  EXPECT_EQ(as_i64(*time_field(col, CalendarField::Hour))[2], 1);
  EXPECT_EQ(as_i64(*time_field(col, CalendarField::Nanosecond))[2], 123);
}

TEST(CalendarFields, CasesAndRefusals) {
  struct Case {
    int64_t day;
    CalendarField field;
    int64_t want;
  };
  // Day 0 is a Thursday, so 1969-12-31 belongs to the first ISO week of 1970 although it is day
  // 365 of 1969. Year 0 counts as a leap year, being divisible by 400.
  const Case cases[] = {
      {0, CalendarField::Weekday, 4},        {0, CalendarField::OrdinalDay, 1},
      {-1, CalendarField::OrdinalDay, 365},  {-1, CalendarField::IsoYear, 1970},
      {18'628, CalendarField::Week, 53},     {18'628, CalendarField::IsoYear, 2020},    // 2021-01-01
      {20'087, CalendarField::Week, 1},      {20'087, CalendarField::IsoYear, 2025},    // 2024-12-30
      {11'322, CalendarField::OrdinalDay, 366},                                        // 2000-12-31
      {-25'567, CalendarField::IsLeapYear, 0}, {10'957, CalendarField::IsLeapYear, 1},  // 1900, 2000
      {-719'528, CalendarField::Century, 0},  {-719'528, CalendarField::Millennium, 0}, // year 0
      {-719'528, CalendarField::IsLeapYear, 1},
      {-756'052, CalendarField::Century, -1},                                           // year -100
      {10'957, CalendarField::Century, 20},   {10'957, CalendarField::Millennium, 2},
      {11'323, CalendarField::Century, 21},   {11'323, CalendarField::Millennium, 3},   // 2001
  };
  for (const Case& c : cases) {
    const Series s = temporal(DataType::date(), {c.day});
    ASSERT_OK_AND_ASSIGN(Series out, date_field(downcast_series<DateColumn>(s.impl(), DataType::date()), c.field));
    EXPECT_EQ(as_i64(out)[0], c.want) << calendar_field_name(c.field) << " of day " << c.day;
  }
  // Dates outside the calendar are refused, never read through their low bits.
  const Series far = temporal(DataType::date(), {100'000'000});
  // 100'000'000 fits int32, so the strict cast in temporal passes and the refusal comes from
  // date_field itself.
  const DateColumn& fc = downcast_series<DateColumn>(far.impl(), DataType::date());
  for (CalendarField f : {CalendarField::Month, CalendarField::OrdinalDay, CalendarField::Century,
                          CalendarField::IsLeapYear}) {
    EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime", date_field(fc, f));
  }
  // A Time column holds no value outside the day: such values are nulls before any field is read.
  const TimeColumn tc = time_column_from_int64(Int64Column::from_slice(NameStr("t"), std::vector<int64_t>{-1, kNsPerDay}));
  // The inputs -1 and kNsPerDay sit just outside the two ends of the valid range, and the call
  // succeeds with two nulls instead of an error.
  ASSERT_OK_AND_ASSIGN(Series outside, time_field(tc, CalendarField::Nanosecond));
  EXPECT_EQ(outside.null_count(), 2u);
  // Asking a time for a date field is an error that names the field, not a column of nulls.
  EXPECT_ENGINE_ERROR(InvalidOperation, "`year` operation not supported for dtype `time`",
                      time_field(tc, CalendarField::Year));
  const Series nulls = temporal(DataType::date(), {std::nullopt, std::nullopt});
  ASSERT_OK_AND_ASSIGN(Series wd, date_field(downcast_series<DateColumn>(nulls.impl(), DataType::date()),
                                             CalendarField::Weekday));
  EXPECT_EQ(wd.null_count(), 2u);
}

}  // namespace
}  // namespace vexil
