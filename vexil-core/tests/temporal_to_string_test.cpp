/// Tests of temporal columns as text and of their calendar fields.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/temporal/fields.h"
#include "vexil-core/chunked_array/temporal/to_string.h"
#include "vexil-core/fmt/strftime.h"
#include "vexil-core/fmt/temporal_text.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/implementations/temporal.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using Opt64 = std::vector<std::optional<int64_t>>;
using Texts = std::vector<std::optional<std::string_view>>;

// A temporal Series of `dtype` over `values`, cut into chunks of `chunk` rows.
Series temporal(const DataType& dtype, const Opt64& values, size_t chunk = 1000) {
  // Only Date has int32 storage, so its values are narrowed with a strict cast, which fails on a
  // day number that does not fit.
  auto typed = [&](const Opt64& part) {
    Series s = test::make_series<Int64Type>("x", part);
    if (dtype.is(DTag::Date)) s = *series_cast(s, DataType::int32(), CastMode::Strict);
    return *series_from_physical(s, dtype);
  };
  // Building the first chunk before the loop gives an empty `values` a Series of the right dtype
  // with no rows. `chunk` must be at least 1, or the loop below would not advance.
  Series out = typed(Opt64(values.begin(), values.begin() + long(std::min(values.size(), chunk))));
  for (size_t start = chunk; start < values.size(); start += chunk) {
    const Opt64 part(values.begin() + long(start), values.begin() + long(std::min(values.size(), start + chunk)));
    EXPECT_TRUE(series_append(out, typed(part)).has_value());
  }
  return out;
}

// Runs the public entry point and returns views, not copies. Nothing is removed from `keep`, so a
// result stays readable after later calls. An error returns before anything is stored.
Result<Texts> to_string(const DataType& dtype, const Opt64& values, std::string_view fmt) {
  static std::vector<Series> keep;  // the texts borrow their Series' buffers
  VEXIL_ASSIGN_OR_RETURN(Series s, temporal_to_string(temporal(dtype, values), fmt));
  // The views are read from `s`, which dies on return, so this relies on the stored copy sharing
  // its buffers.
  keep.push_back(s);
  return test::values_of<StringType>(s);
}

// The names `iso` and `iso:strict` resolve by dtype: the strict form puts a T between date and
// time, the fraction has 3, 6 or 9 digits by time unit, and a zone adds its offset. An explicit
// format comes back unchanged.
TEST(TemporalToStringTest, DefaultFormats) {
  struct Case {
    std::string_view fmt;
    DataType dtype;
    std::string format;
  } cases[] = {
      {"iso", DataType::date(), "%F"},
      {"iso:strict", DataType::time(), "%T%.f"},
      {"iso", DataType::datetime(TimeUnit::Milliseconds), "%F %T%.3f"},
      {"iso:strict", DataType::datetime(TimeUnit::Microseconds), "%FT%T%.6f"},
      {"iso", DataType::datetime(TimeUnit::Nanoseconds, NameStr("UTC")), "%F %T%.9f%:z"},
      {"%d.%m.%Y", DataType::date(), "%d.%m.%Y"},
      {"vexil", DataType::duration(TimeUnit::Milliseconds), "vexil"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dtype.debug());
    ASSERT_OK_AND_ASSIGN(std::string f, get_strftime_format(c.fmt, c.dtype));
    EXPECT_EQ(f, c.format);
  }
  // `vexil` names the compact duration text, so other dtypes refuse it while the format is being
  // resolved, before any value is read.
  EXPECT_ENGINE_ERROR(InvalidOperation, "'vexil' is not a valid `to_string` format for date dtype expressions",
                      get_strftime_format("vexil", DataType::date()));
}

TEST(TemporalToStringTest, TextsThroughTheExpression) {
  const DataType us = DataType::datetime(TimeUnit::Microseconds);
  const DataType ms = DataType::datetime(TimeUnit::Milliseconds);
  // Years outside 0 to 9999 carry a sign: day -719'529 is the day before year 0 begins, and
  // 2'932'897 is the day after 9999-12-31. `%.f` writes as many groups of three digits as the
  // value needs, so 1'500'000 ns becomes .001500 and a whole second gets no fraction. 93'784.5
  // seconds split into 1 day, 2 hours, 3 minutes and 4.5 seconds. A negative duration has one
  // leading sign in ISO text but a sign on each part in the compact text.
  struct Case {
    DataType dtype;
    Opt64 values;
    std::string_view fmt;
    Texts expected;
  } cases[] = {
      {DataType::date(), {0, std::nullopt, -719'529, 2'932'897}, "iso", {"1970-01-01", std::nullopt, "-0001-12-31", "+10000-01-01"}},
      {DataType::date(), {19'782}, "%d/%m/%y %a %j %V %u", {"29/02/24 Thu 060 09 4"}},
      {us, {1}, "iso", {"1970-01-01 00:00:00.000001"}},
      {us, {1}, "iso:strict", {"1970-01-01T00:00:00.000001"}},
      {ms, {-1, std::nullopt}, "iso", {"1969-12-31 23:59:59.999", std::nullopt}},
      {ms, {994'552'499'026}, "%A %B %e %I:%M:%S %p, %s", {"Sunday July  8 12:34:59 AM, 994552499"}},
      {DataType::datetime(TimeUnit::Nanoseconds), {26'490'000}, "%T%.f|%.3f|%6f|%f", {"00:00:00.026490|.026|026490|026490000"}},
      {DataType::time(), {3'600'000'000'000, 1'500'000}, "iso", {"01:00:00", "00:00:00.001500"}},
      {DataType::time(), {45'296'000'000'000}, "%H%M %k %l %P", {"1234 12 12 pm"}},
      {DataType::duration(TimeUnit::Nanoseconds), {93'784'500'000'000}, "iso", {"P1DT2H3M4.5S"}},
      {DataType::duration(TimeUnit::Nanoseconds), {93'784'500'000'000}, "vexil", {"1d 2h 3m 4s 500ms"}},
      {DataType::duration(TimeUnit::Milliseconds), {-1500, std::nullopt}, "iso", {"-PT1.5S", std::nullopt}},
      {DataType::duration(TimeUnit::Milliseconds), {-1500}, "vexil", {"-1s -500ms"}},
      {DataType::duration(TimeUnit::Milliseconds), {0}, "iso:strict", {"PT0S"}},
      {DataType::duration(TimeUnit::Microseconds), {0}, "vexil", {"0\u00b5s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dtype.debug() + " " + std::string(c.fmt));
    ASSERT_OK_AND_ASSIGN(Texts got, to_string(c.dtype, c.values, c.fmt));
    EXPECT_EQ(got, c.expected);
  }
}

TEST(TemporalToStringTest, ZonesAndFailures) {
  // A zone gives the local reading and its offset; a column without one has no offset to write.
  EXPECT_EQ(*to_string(DataType::datetime(TimeUnit::Microseconds, NameStr("UTC")), {1}, "iso"),
            (Texts{"1970-01-01 00:00:00.000001+00:00"}));
  // The instant is midnight UTC on 1 July, when Berlin is on summer time, so the hour, the
  // abbreviation and all the offset forms must reflect +02:00.
  EXPECT_EQ(*to_string(DataType::datetime(TimeUnit::Milliseconds, NameStr("Europe/Berlin")), {1'719'792'000'000},
                       "%Y-%m-%d %H:%M %Z %z %::z"),
            (Texts{"2024-07-01 02:00 CEST +0200 +02:00:00"}));
  // The message quotes the format after names such as `iso` are resolved, and here the zone
  // directive has no offset to draw on.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot format timezone-naive Datetime with format '%F %T%:z'",
                      to_string(DataType::datetime(TimeUnit::Milliseconds), {0}, "%F %T%:z"));
  // A Date has no clock part and a Time no date part, so directives for them fail. An unknown
  // directive and a lone percent sign end in the same kind of message.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot format Date with format '%F %H'",
                      to_string(DataType::date(), {0}, "%F %H"));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot format Date with format '%Q'", to_string(DataType::date(), {0}, "%Q"));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot format Time with format '%Y'", to_string(DataType::time(), {0}, "%Y"));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot format Date with format '%'", to_string(DataType::date(), {0}, "%"));
  EXPECT_ENGINE_ERROR(InvalidOperation, "'vexil' is not a valid `to_string` format for time dtype expressions",
                      to_string(DataType::time(), {0}, "vexil"));
  // Durations accept only the two named styles, so even a valid strftime pattern is refused.
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "format \"%H\" not supported for Duration type (expected one of 'iso' or 'vexil')",
                      to_string(DataType::duration(TimeUnit::Milliseconds), {0}, "%H"));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`to_string` operation not supported for dtype `i64`",
                      temporal_to_string(test::make_series<Int64Type>("x", {1}), "iso"));
  // A format nothing can write fails only when a value is written: all-null columns give nulls.
  EXPECT_EQ(*to_string(DataType::date(), {std::nullopt}, "%H"), (Texts{std::nullopt}));
  // Values without a calendar reading.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime",
                      to_string(DataType::datetime(TimeUnit::Milliseconds), {INT64_MAX}, "iso"));
  // One day past the last writable date. The two values below are the first and last dates that
  // can still be written, so both ends of the range are inclusive.
  EXPECT_ENGINE_ERROR(ComputeError, "out-of-range date", to_string(DataType::date(), {95'026'237}, "iso"));
  EXPECT_EQ(*to_string(DataType::date(), {95'026'236, -96'465'292}, "iso"), (Texts{"+262142-12-31", "-262143-01-01"}));
}

TEST(TemporalToStringTest, TimeTextsAndChunks) {
  const Series t = temporal(DataType::time(), {3'600'000'000'000, std::nullopt, 5}, 2);
  const TimeColumn& col = downcast_series<TimeColumn>(t.impl(), DataType::time());
  // Called directly, time_to_string writes `iso` with nine fixed digits. Through
  // temporal_to_string the same name gives the shortest fraction, so one o'clock is 01:00:00
  // there.
  ASSERT_OK_AND_ASSIGN(StringColumn iso, time_to_string(col, "iso"));
  EXPECT_EQ(iso.to_options(), (Texts{"01:00:00.000000000", std::nullopt, "00:00:00.000000005"}));
  EXPECT_EQ(iso.n_chunks(), 2u);
  EXPECT_EQ(iso.name(), "x");
  // Dates over several chunks: one text chunk per chunk, the nulls where they were.
  const Series d = temporal(DataType::date(), {std::nullopt, std::nullopt, 0, std::nullopt, -1}, 2);
  // Five rows cut by two make three chunks: one all null, one with a value and a null, and a short
  // last one. The all-null chunk must still yield a text chunk.
  ASSERT_OK_AND_ASSIGN(StringColumn dates, date_to_string(downcast_series<DateColumn>(d.impl(), DataType::date()),
                                                          "%Y-%m-%d"));
  EXPECT_EQ(dates.n_chunks(), 3u);
  EXPECT_EQ(dates.to_options(), (Texts{std::nullopt, std::nullopt, "1970-01-01", std::nullopt, "1969-12-31"}));
}

// In the compact text, what is left below a second is written as one number in the coarsest unit
// that holds it exactly: 2000 µs is 2ms, but 1500 µs stays 1500µs and 2'000'001 ns stays in
// nanoseconds. Zero keeps the unit of the column, while ISO text writes PT0S for each unit. ISO
// text omits the T when no clock part follows, and puts the remainder into decimal seconds without
// trailing zeros.
TEST(TemporalToStringTest, DurationTexts) {
  struct Case {
    int64_t count;
    TimeUnit unit;
    std::string_view compact;
    std::string_view iso;
  } cases[] = {
      {0, TimeUnit::Nanoseconds, "0ns", "PT0S"},
      {0, TimeUnit::Milliseconds, "0ms", "PT0S"},
      {86'400'000, TimeUnit::Milliseconds, "1d", "P1D"},
      {86'400'000'000'001, TimeUnit::Nanoseconds, "1d 1ns", "P1DT0.000000001S"},
      {90'061'500, TimeUnit::Milliseconds, "1d 1h 1m 1s 500ms", "P1DT1H1M1.5S"},
      {1500, TimeUnit::Microseconds, "1500\u00b5s", "PT0.0015S"},
      {2000, TimeUnit::Microseconds, "2ms", "PT0.002S"},
      {2'000'001, TimeUnit::Nanoseconds, "2000001ns", "PT0.002000001S"},
      {3'600'000, TimeUnit::Milliseconds, "1h", "PT1H"},
      {-90'000, TimeUnit::Milliseconds, "-1m -30s", "-PT1M30S"},
      {-1'800'000, TimeUnit::Milliseconds, "-30m", "-PT30M"},
      {-93'600'000, TimeUnit::Milliseconds, "-1d -2h", "-P1DT2H"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso);
    std::string compact, iso;
    duration_to_text(compact, c.count, c.unit);
    duration_to_iso_text(iso, c.count, c.unit);
    EXPECT_EQ(compact, c.compact);
    EXPECT_EQ(iso, c.iso);
  }
}

TEST(TemporalToStringTest, StrftimeDirectives) {
  // 2001-07-08 00:34:59.026490 at +09:30 and -0044-03-15 (a Thursday), every directive once.
  const StrftimeReading r{11'511, 2099, 26'490'000, true, true, 34'200, "ACST"};
  // The reading holds local time, 11'511 days and 2099 seconds, so `%s` must take the offset off
  // again: 994'552'499 - 34'200 = 994'518'299. Half past midnight is 12 on the 12-hour clock.
  // `%.3f` writes its own dot and `%3f` does not. The flags replace the default padding: `-` drops
  // it, `_` pads with a space and `0` with zeros.
  struct Case {
    std::string_view format;
    std::string_view text;
  } cases[] = {
      {"%Y %C %y %G %g %m %b %h %B %d %e %j", "2001 20 01 2001 01 07 Jul Jul July 08  8 189"},
      {"%a %A %u %w %U %W %V", "Sun Sunday 7 0 27 27 27"},
      {"%H %k %I %l %p %P %M %S", "00  0 12 12 AM am 34 59"},
      {"%f|%.f|%.3f|%.6f|%.9f|%3f|%6f|%9f", "026490000|.026490|.026|.026490|.026490000|026|026490|026490000"},
      {"%z %:z %::z %:::z %Z %s", "+0930 +09:30 +09:30:00 +09 ACST 994518299"},
      {"%F|%T|%D|%x|%R|%X|%r|%v", "2001-07-08|00:34:59|07/08/01|07/08/01|00:34|00:34:59|12:34:59 AM| 8-Jul-2001"},
      {"%c|%+", "Sun Jul  8 00:34:59 2001|2001-07-08T00:34:59.026490+09:30"},
      {"%-d %_m %0e %-H%%%n%t", "8  7 08 0%\n\t"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format));
    std::string out;
    // compile reports no failure of its own. A bad or unanswerable directive shows up as false
    // from write, which fits all-null columns passing with any format.
    ASSERT_TRUE(StrftimeFormat::compile(c.format).write(out, r));
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  // The two flags say that a date is present and a clock time is not, and the offset is empty.
  // That is why `%H` and `%z` are refused below although the seconds field holds 0.
  const StrftimeReading ides{-735'525, 0, 0, true, false, std::nullopt, {}};
  ASSERT_TRUE(StrftimeFormat::compile("%Y|%C|%y|%A|%-Y").write(out, ides));
  // Century and two-digit year use floored division: -44 is -1 * 100 + 56. Truncation would give
  // century 0 and a negative remainder.
  EXPECT_EQ(out, "-0044|-1|56|Thursday|-44");
  EXPECT_FALSE(StrftimeFormat::compile("%H").write(out, ides));
  EXPECT_FALSE(StrftimeFormat::compile("%z").write(out, ides));
  // `r` does have an offset, so this failure comes from the directive itself and not from a
  // missing part.
  EXPECT_FALSE(StrftimeFormat::compile("%Ez").write(out, r));
}

TEST(TemporalFieldsTest, FieldsOfDatesAndDatetimes) {
  // In order: Wednesday 1969-12-31, Sunday 1970-01-04, Monday 1970-01-05, a null, and Sunday
  // 2023-12-31. The Sunday and Monday pair crosses a week boundary.
  const Series dates = temporal(DataType::date(), {-1, 3, 4, std::nullopt, 19'722}, 2);
  const DateColumn& d = downcast_series<DateColumn>(dates.impl(), DataType::date());
  using I8 = std::vector<std::optional<int8_t>>;
  using I32 = std::vector<std::optional<int32_t>>;
  ASSERT_OK_AND_ASSIGN(Series wd, date_field(d, CalendarField::Weekday));
  EXPECT_EQ(test::values_of<Int8Type>(wd), (I8{3, 7, 1, std::nullopt, 7}));
  ASSERT_OK_AND_ASSIGN(Series year, date_field(d, CalendarField::Year));
  EXPECT_EQ(year.dtype(), DataType::int32());
  EXPECT_EQ(year.name(), "x");
  EXPECT_EQ(test::values_of<Int32Type>(year), (I32{1969, 1970, 1970, std::nullopt, 2023}));
  ASSERT_OK_AND_ASSIGN(Series quarter, date_field(d, CalendarField::Quarter));
  EXPECT_EQ(test::values_of<Int8Type>(quarter), (I8{4, 1, 1, std::nullopt, 4}));
  // Day -1 has week 1 although its year is 1969, because ISO weeks belong to the year of their
  // Thursday. Monday the 5th opens week 2, and the last day of 2023 is still in week 52.
  ASSERT_OK_AND_ASSIGN(Series week, date_field(d, CalendarField::Week));
  EXPECT_EQ(test::values_of<Int8Type>(week), (I8{1, 1, 2, std::nullopt, 52}));
  EXPECT_EQ(year.chunks().size(), 3u);

  // Weekdays of instants before 1970 fall on the day that holds them; a zone other than UTC is applied.
  struct Case {
    DataType dtype;
    Opt64 values;
    // Results are read as Int8 below, so only fields of that type fit this table. Year and
    // Nanosecond are Int32 and are checked apart from it.
    CalendarField field;
    // An empty list marks a case that must fail, here the lower-case zone name. In the others, -1
    // ms is Wednesday 23:59:59.999 in UTC but already Thursday at +01:00, and instant 0 at +05:30
    // reads minute 30.
    I8 expected;
  } cases[] = {
      {DataType::datetime(TimeUnit::Milliseconds), {-1, std::nullopt}, CalendarField::Weekday, {3, std::nullopt}},
      {DataType::datetime(TimeUnit::Nanoseconds), {4 * 86'400'000'000'000}, CalendarField::Weekday, {1}},
      {DataType::datetime(TimeUnit::Milliseconds, NameStr("UTC")), {-1}, CalendarField::Weekday, {3}},
      {DataType::datetime(TimeUnit::Milliseconds, NameStr("+01:00")), {-1}, CalendarField::Weekday, {4}},
      {DataType::datetime(TimeUnit::Milliseconds, NameStr("utc")), {0}, CalendarField::Weekday, {}},
      {DataType::datetime(TimeUnit::Microseconds, NameStr("+05:30")), {0}, CalendarField::Minute, {30}},
      {DataType::datetime(TimeUnit::Milliseconds), {-1}, CalendarField::Second, {59}},
      {DataType::datetime(TimeUnit::Milliseconds), {-1}, CalendarField::Month, {12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dtype.debug());
    const Series s = temporal(c.dtype, c.values);
    const DatetimeColumn& col = downcast_series<DatetimeColumn>(s.impl(), c.dtype);
    Result<Series> out = datetime_field(col, c.field);
    if (c.expected.empty()) {
      EXPECT_ENGINE_ERROR(InvalidOperation, "timezone \"utc\" cannot be parsed", out);
      continue;
    }
    ASSERT_OK(out);
    EXPECT_EQ(test::values_of<Int8Type>(*out), c.expected);
  }
  const Series stamps = temporal(DataType::datetime(TimeUnit::Milliseconds), {-1});
  // The field is the non-negative fraction of the second in nanoseconds whatever the column's
  // unit, so -1 ms gives 999'000'000 and not -1'000'000.
  ASSERT_OK_AND_ASSIGN(Series nanos, datetime_field(downcast_series<DatetimeColumn>(stamps.impl(), stamps.dtype()),
                                                    CalendarField::Nanosecond));
  EXPECT_EQ(test::values_of<Int32Type>(nanos), (I32{999'000'000}));
  const Series empty = temporal(DataType::datetime(TimeUnit::Milliseconds), {});
  // With no rows to infer from, the result must still carry the dtype of the field.
  ASSERT_OK_AND_ASSIGN(Series none, datetime_field(downcast_series<DatetimeColumn>(empty.impl(), empty.dtype()),
                                                   CalendarField::Year));
  EXPECT_EQ(none.len(), 0u);
  EXPECT_EQ(none.dtype(), DataType::int32());
}

}  // namespace
}  // namespace vexil
