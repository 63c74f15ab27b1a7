/// Tests of temporal text parsing, zone texts and the calendar arithmetic behind them.
#include "vexil-arrow/temporal_parse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

// Follows temporal text from a guessed pattern to a day and a nanosecond of that day, and on to an
// epoch value. infer_temporal_pattern names a family, temporal_formats lists its formats for a
// target, and TemporalParser works through them for a column while remembering the latest one that
// fitted. parse_with_format is the general reader and the reference; parse_fixed_format is a fast
// path that may decline a text but must not disagree with it. Unreadable text gives nullopt, while
// an impossible pattern and target pair or a bad zone is an error.
TEST(TemporalParseTest, InferenceAcceptsAndRefuses) {
  // An empty pattern means the text is refused. A bare time needs its seconds, so "12:30" fails
  // although a date followed by 12:30 passes. Likewise ".5" is refused after a bare time but
  // accepted after a year-first date. Dates are checked against the calendar, so 29 February 2023
  // matches no pattern, and a trailing space is enough to refuse a text.
  struct Case {
    std::string_view text;
    std::optional<TemporalPattern> pattern;
  } cases[] = {
      {"2024-01-31", TemporalPattern::DateYMD},
      {"03.04.2024", TemporalPattern::DateDMY},
      {"12:30", std::nullopt},
      {"12:30:00.5", std::nullopt},
      {"2024/1/5", TemporalPattern::DateYMD},
      {"31.01.2024", TemporalPattern::DateDMY},
      {"31-01-2024", TemporalPattern::DateDMY},
      {"12:30:00", TemporalPattern::Time},
      {"12:30:00.250", TemporalPattern::Time},
      {"2024-01-31T12:30:00", TemporalPattern::DatetimeYMD},
      {"2024-01-31 12:30", TemporalPattern::DatetimeYMD},
      {"2024-01-31 12:30:00.123456", TemporalPattern::DatetimeYMD},
      {"31/01/2024 12:30:00", TemporalPattern::DatetimeDMY},
      {"2024-01-31T12:30:00+02:00", TemporalPattern::DatetimeYMDZ},
      {"2024-01-31T12:30:00Z", TemporalPattern::DatetimeYMDZ},
      {"2024-01-31 1230+0100", TemporalPattern::DatetimeYMDZ},
      {"2024-01-31T12:30:00.5", TemporalPattern::DatetimeYMD},
      {"31.01.2024T12:30", TemporalPattern::DatetimeDMY},
      {"2023-02-29", std::nullopt},
      {"2024-13-01", std::nullopt},
      {"2024-00-10", std::nullopt},
      {"2024-01-31T25:00:00", std::nullopt},
      {"2024-01-31 ", std::nullopt},
      {"24-01-31x", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
      {"12:61:00", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(infer_temporal_pattern(c.text), c.pattern);
  }
}

TEST(TemporalParseTest, ParsedValues) {
  // nullopt may come from either step: a text that does not match, or an instant that does not fit
  // the unit.
  auto epoch_ms = [](std::string_view text, std::string_view format) -> std::optional<int64_t> {
    auto p = parse_with_format(text, format);
    if (!p) return std::nullopt;
    return parsed_to_epoch(*p, TimeUnit::Millisecond);
  };
  EXPECT_EQ(epoch_ms("1970-01-01", "%Y-%m-%d"), 0);
  EXPECT_EQ(epoch_ms("1969-12-31 23:59:59.999", "%Y-%m-%d %H:%M:%S.%3f"), -1);
  EXPECT_EQ(epoch_ms("2024-02-29", "%Y-%m-%d"), 1'709'164'800'000);
  EXPECT_EQ(epoch_ms("1970-01-01T01:00:00+01:00", "%Y-%m-%dT%H:%M:%S%#z"), 0);
  EXPECT_EQ(epoch_ms("1970-01-01T00:00:00-00:30", "%Y-%m-%dT%H:%M:%S%#z"), 1'800'000);
  // "%+" takes a fraction and an offset, and the next line shows that it also takes a space for
  // the T and a Z for the offset.
  EXPECT_EQ(epoch_ms("1970-01-01T01:00:00.5+01:00", "%+"), 500);
  EXPECT_EQ(epoch_ms("1970-01-01 00:00:00Z", "%+"), 0);
  // Year 0 exists, so this is the day before 0000-01-01: day -719'529 times 86'400'000 ms.
  EXPECT_EQ(epoch_ms("-0001-12-31", "%Y-%m-%d"), -62'167'305'600'000);
  EXPECT_EQ(epoch_ms("2023-02-29", "%Y-%m-%d"), std::nullopt);
  EXPECT_EQ(epoch_ms("2024-04-31", "%Y-%m-%d"), std::nullopt);
  // 24:00 is not read as midnight of the next day.
  EXPECT_EQ(epoch_ms("2024-01-01 24:00", "%Y-%m-%d %H:%M"), std::nullopt);
  // The three units name one instant; nanoseconds reach the first representable instant.
  const ParsedTemporal off = *parse_with_format("2021-03-04T10:15:00.123+01:00", "%Y-%m-%dT%H:%M:%S.%3f%#z");
  EXPECT_EQ(parsed_to_epoch(off, TimeUnit::Millisecond), 1'614'849'300'123);
  EXPECT_EQ(parsed_to_epoch(off, TimeUnit::Microsecond), 1'614'849'300'123'000);
  EXPECT_EQ(parsed_to_epoch(off, TimeUnit::Nanosecond), 1'614'849'300'123'000'000);
  // The instant lies on day -106'752, whose midnight is already below INT64_MIN in nanoseconds,
  // although the sum with the time of day fits exactly. Multiplying the days out first would
  // overflow and lose a valid value. One nanosecond earlier the result itself no longer fits.
  const ParsedTemporal first = *parse_with_format("1677-09-21 00:12:43.145224192", "%Y-%m-%d %H:%M:%S.%9f");
  EXPECT_EQ(parsed_to_epoch(first, TimeUnit::Nanosecond), INT64_MIN);
  const ParsedTemporal before = *parse_with_format("1677-09-21 00:12:43.145224191", "%Y-%m-%d %H:%M:%S.%9f");
  EXPECT_EQ(parsed_to_epoch(before, TimeUnit::Nanosecond), std::nullopt);
  // 106'751 days and 85'636 seconds make 9'223'372'036 seconds, so the fraction 854'775'807 lands
  // exactly on INT64_MAX and one more overflows.
  EXPECT_EQ(datetime_to_timestamp_ns(106'751, 85'636, 854'775'807), INT64_MAX);
  EXPECT_EQ(datetime_to_timestamp_ns(106'751, 85'636, 854'775'808), std::nullopt);
}

TEST(TemporalParseTest, FormatFamilies) {
  const auto ymd = temporal_formats(TemporalPattern::DatetimeYMD, TemporalTarget::Datetime);
  const auto dmy = temporal_formats(TemporalPattern::DatetimeDMY, TemporalTarget::Datetime);
  const auto zoned = temporal_formats(TemporalPattern::DatetimeYMDZ, TemporalTarget::Datetime);
  // Each of the three separators has 20 date-time formats and one date alone, so 3 * 21 = 63. The
  // year-first family adds one entry with a free-length fraction, giving 64. The zoned family has
  // no date alone but ends with "%+", giving 3 * 20 + 1 = 61.
  ASSERT_EQ(dmy.size(), 63u);
  ASSERT_EQ(ymd.size(), 64u);
  ASSERT_EQ(zoned.size(), 61u);
  // The positions are pinned as well as the counts: the separators come in the order dash, slash,
  // dot, and each block closes with its date alone, at 20, 41 and 62.
  EXPECT_EQ(dmy[0], "%d-%m-%YT%H:%M:%S.%9f");
  EXPECT_EQ(dmy[20], "%d-%m-%Y");
  EXPECT_EQ(dmy[61], "%d.%m.%Y %H%M");
  EXPECT_EQ(dmy[62], "%d.%m.%Y");
  EXPECT_EQ(ymd[41], "%Y/%m/%d");
  EXPECT_EQ(ymd[63], "%Y-%m-%dT%H:%M:%S%.f");
  EXPECT_EQ(zoned[0], "%Y-%m-%dT%H:%M:%S.%9f%#z");
  EXPECT_EQ(zoned[59], "%Y.%m.%d %H%M%#z");
  EXPECT_EQ(zoned[60], "%+");
  // A date pattern serves a Datetime target with the datetime family, a Date target with the dates alone.
  EXPECT_EQ(temporal_formats(TemporalPattern::DateDMY, TemporalTarget::Datetime).size(), 63u);
  EXPECT_EQ(temporal_formats(TemporalPattern::DateDMY, TemporalTarget::Date).size(), 3u);
  EXPECT_TRUE(temporal_formats(TemporalPattern::DatetimeYMD, TemporalTarget::Date).empty());
  EXPECT_EQ(temporal_formats(TemporalPattern::Time, TemporalTarget::Time).size(), 4u);
}

TEST(TemporalParseTest, PlausibleShapes) {
  // Here a text is judged by its shape and the range of its month, with optional quotes around it.
  // A fraction may have up to nine digits. The zoned pattern wants exactly one offset and a
  // two-digit hour, while the plain one accepts "1:2". DateYMD and Time let "anything" pass, so
  // true does not promise that the text will parse.
  struct Case {
    TemporalPattern pattern;
    std::string_view text;
    bool plausible;
  } cases[] = {
      {TemporalPattern::DatetimeYMD, "2024-1-5 1:2", true},
      {TemporalPattern::DatetimeYMD, "2024-12-05T10:00:00.123456789", true},
      {TemporalPattern::DatetimeYMD, "\"2024-12-05 1000\"", true},
      {TemporalPattern::DatetimeYMD, "2024-12-05", true},
      {TemporalPattern::DatetimeYMD, "2024-13-05 10:00", false},
      {TemporalPattern::DatetimeYMD, "2024-00-05 10:00", false},
      {TemporalPattern::DatetimeYMD, "2024-19-05 10:00", false},
      {TemporalPattern::DatetimeYMD, "2024-21-05 10:00", false},
      {TemporalPattern::DatetimeYMD, "2024-12-05 10:00x", false},
      {TemporalPattern::DatetimeYMD, "x2024-12-05 10:00", false},
      {TemporalPattern::DatetimeYMD, "2024-12-05 10:00:00.1234567890", false},
      {TemporalPattern::DatetimeDMY, "05.12.2024 10:00", true},
      {TemporalPattern::DatetimeDMY, "05.13.2024 10:00", false},
      {TemporalPattern::DatetimeYMDZ, "2024-12-05T10:00:00+01:00", true},
      {TemporalPattern::DatetimeYMDZ, "2024-12-05 1000Z", true},
      {TemporalPattern::DatetimeYMDZ, "2024-12-05T10:00:00", false},
      {TemporalPattern::DatetimeYMDZ, "2024-12-05T1:00:00Z", false},
      {TemporalPattern::DatetimeYMDZ, "2024-12-05T10:00:00Z+01:00", false},
      {TemporalPattern::DateYMD, "anything", true},
      {TemporalPattern::Time, "anything", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    EXPECT_EQ(pattern_is_plausible(c.pattern, c.text), c.plausible);
  }
}

TEST(TemporalParseTest, FixedFormatWidths) {
  // The width is the sum of the fields and the literal characters: "%d %b %y" is 2 + 1 + 3 + 1 + 2
  // = 9. "%#z" adds nothing, so the zoned format has the same 29 as the one without it. Formats
  // with a part of open length, and the shorthand "%T", have no width.
  struct Case {
    std::string_view format;
    std::optional<uint16_t> width;
  } cases[] = {
      {"%d-%m-%Y", 10},
      {"%Y-%m-%d %H:%M", 16},
      {"%Y-%m-%dT%H:%M:%S", 19},
      {"%Y-%m-%dT%H:%M:%S.%9f", 29},
      {"%Y-%m-%dT%H%M%S.%3f", 21},
      {"%Y-%m-%dT%H:%M:%S.%9f%#z", 29},
      {"%d %b %y", 9},
      {"", 0},
      {"%T", std::nullopt},
      {"%Y-%m-%dT%H:%M:%S%.f", std::nullopt},
      {"%+", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format));
    EXPECT_EQ(fixed_format_width(c.format), c.width);
  }
  // The minus sign is not part of the width: the text has 11 bytes while the format's width is 10.
  EXPECT_EQ(parse_fixed_format("-0044-03-15", "%Y-%m-%d", 10), parse_with_format("-0044-03-15", "%Y-%m-%d"));
  EXPECT_EQ(civil_from_days(parse_fixed_format("-0044-03-15", "%Y-%m-%d", 10)->days), (CivilDate{-44, 3, 15}));
  // The two-digit year 24 is read as 2024.
  EXPECT_EQ(parse_fixed_format("15 Mar 24", "%d %b %y", 9)->days, 19'797);
  EXPECT_EQ(parse_fixed_format("2024-01-01T00:00:00.123", "%Y-%m-%dT%H:%M:%S.%3f", 23)->nanos_of_day,
            123'000'000);
  // Texts the fast path leaves to the general one: short fields, impossible days, an offset after the fraction.
  EXPECT_EQ(parse_fixed_format("5x-01-2024", "%d-%m-%Y", 10), std::nullopt);
  // The fast path checks days against the length of the month, so it cannot accept a date that the
  // general parser refuses.
  EXPECT_EQ(parse_fixed_format("2024-02-30", "%Y-%m-%d", 10), std::nullopt);
  EXPECT_EQ(parse_fixed_format("2024-13-01", "%Y-%m-%d", 10), std::nullopt);
  EXPECT_EQ(parse_fixed_format("2024-01-01 24:00", "%Y-%m-%d %H:%M", 16), std::nullopt);
  // The text is 29 bytes long, just as the width says, so it is the offset in the format that
  // makes the fast path decline, not the length.
  EXPECT_EQ(parse_fixed_format("2024-01-01T00:00:00.123456789", "%Y-%m-%dT%H:%M:%S.%9f%#z", 29), std::nullopt);
}

TEST(TemporalParseTest, ColumnParserKeepsItsLatestFormat) {
  ASSERT_OK_AND_ASSIGN(TemporalParser dates, TemporalParser::make(TemporalPattern::DateDMY, TemporalTarget::Date));
  // parse stores the format that fitted, and parse_fast below depends on it, so the order of these
  // two lines matters.
  EXPECT_EQ(dates.parse("31/12/2024"), (ParsedTemporal{20'088, 0}));
  EXPECT_EQ(dates.parse_fast("01/01/2025"), (ParsedTemporal{20'089, 0}));
  EXPECT_EQ(dates.parse("29/02/2023"), std::nullopt);
  // A datetime column whose first text is a plain date keeps the date-alone entry: later dates go fast.
  ASSERT_OK_AND_ASSIGN(TemporalParser stamps,
                       TemporalParser::make(TemporalPattern::DateYMD, TemporalTarget::Datetime));
  EXPECT_EQ(stamps.parse("2021-03-04"), (ParsedTemporal{18'690, 0}));
  EXPECT_EQ(stamps.parse_fast("2021-03-05"), (ParsedTemporal{18'691, 0}));
  // The remembered date-alone format does not fit this text, so parse goes back to the other
  // formats of the family. 10:15 is 36'900 seconds into the day.
  EXPECT_EQ(stamps.parse("2021-03-04 10:15"), (ParsedTemporal{18'690, 36'900'000'000'000}));
  EXPECT_EQ(stamps.parse("2024-13-05 10:00"), std::nullopt);
  ASSERT_OK_AND_ASSIGN(TemporalParser zoned,
                       TemporalParser::make(TemporalPattern::DatetimeYMDZ, TemporalTarget::Datetime));
  // The parsed value is already in UTC: 10:15 at +01:00 becomes 09:15, or 33'300 seconds.
  EXPECT_EQ(zoned.parse("2021-03-04T10:15:00+01:00"), (ParsedTemporal{18'690, 33'300'000'000'000}));
  // Even the text that was just parsed is declined here, because formats with an offset are left
  // to the general parser. Callers have to follow a nullopt from parse_fast with parse.
  EXPECT_EQ(zoned.parse_fast("2021-03-04T10:15:00+01:00"), std::nullopt);
  // Times of day: a Time target reads them, a Datetime target never makes a datetime of them.
  ASSERT_OK_AND_ASSIGN(TemporalParser times, TemporalParser::make(TemporalPattern::Time, TemporalTarget::Time));
  EXPECT_EQ(times.parse("10:15:00.5"), std::nullopt);  // "%.f" is no time form: 3, 6 or 9 digits
  EXPECT_EQ(times.parse("10:15:00.500"), (ParsedTemporal{0, 36'900'500'000'000}));
  EXPECT_EQ(times.parse("10:15:00"), (ParsedTemporal{0, 36'900'000'000'000}));
  ASSERT_OK_AND_ASSIGN(TemporalParser time_stamps,
                       TemporalParser::make(TemporalPattern::Time, TemporalTarget::Datetime));
  // A Time pattern with a Datetime target can be constructed and then yields nothing, whereas the
  // pairs below already fail in make.
  EXPECT_EQ(time_stamps.parse("10:15:00"), std::nullopt);
  EXPECT_ENGINE_ERROR(ComputeError, "could not convert pattern",
                      TemporalParser::make(TemporalPattern::Time, TemporalTarget::Date));
  EXPECT_ENGINE_ERROR(ComputeError, "could not convert pattern",
                      TemporalParser::make(TemporalPattern::DatetimeYMD, TemporalTarget::Date));
  EXPECT_ENGINE_ERROR(ComputeError, "could not convert pattern",
                      TemporalParser::make(TemporalPattern::DateYMD, TemporalTarget::Time));
}

// Random texts near the shapes of the families: valid ones, and ones with a field out of range or a byte
// changed. `padded` writes every field at full width.
std::string random_text(std::mt19937_64& rng, bool& padded) {
  // The callers' ranges reach one past the valid values at the top, such as month 13, day 32, hour
  // 24 and minute 60, and down to 0 for months and days. That mixes near misses in with the valid
  // texts.
  auto num = [&](int lo, int hi, int width) {
    std::string s = std::to_string(std::uniform_int_distribution<int>(lo, hi)(rng));
    while (int(s.size()) < width) s.insert(s.begin(), '0');
    return s;
  };
  padded = rng() % 4 != 0;
  // A width of 1 drops only the leading zeros; values of two digits keep both. The year is padded
  // to four digits in either case.
  const int w = padded ? 2 : 1;
  const char sep = "-/."[rng() % 3];
  const bool year_first = rng() & 1;
  std::string t = year_first ? num(0, 9999, 4) + sep + num(0, 13, w) + sep + num(0, 32, w)
                             : num(0, 32, w) + sep + num(0, 13, w) + sep + num(0, 9999, 4);
  // Shape 0 is a date alone, 1 adds hours and minutes, 2 adds seconds, and 3 to 5 add a fraction
  // of 3, 6 or 9 digits.
  const int shape = std::uniform_int_distribution<int>(0, 5)(rng);
  const bool colons = rng() % 3 != 0;
  if (shape >= 1) t += (rng() & 1) ? 'T' : ' ';
  if (shape >= 1) t += num(0, 24, w) + (colons ? ":" : "") + num(0, 60, w);
  if (shape >= 2) t += (colons ? ":" : "") + num(0, 60, w);
  if (shape >= 3) t += "." + num(0, 999, 3) + (shape >= 4 ? num(0, 999, 3) : "") + (shape == 5 ? num(0, 999, 3) : "");
  // About one text in six gets a single byte overwritten. Clearing `padded` then tells the caller
  // not to insist that the fast path accept it.
  if (rng() % 6 == 0) {
    t[std::uniform_int_distribution<size_t>(0, t.size() - 1)(rng)] = "x9-:. T"[rng() % 7];
    padded = false;
  }
  return t;
}

TEST(TemporalParseTest, FixedWidthFastPathEqualsTheGeneralParser) {
  // The seed is fixed, so a build repeats the same texts on each run, and the trace names it when
  // a check fails.
  const uint64_t seed = 20240229;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  std::vector<std::string_view> formats;
  for (auto p : {TemporalPattern::DatetimeYMD, TemporalPattern::DatetimeDMY, TemporalPattern::DatetimeYMDZ}) {
    for (std::string_view f : temporal_formats(p, TemporalTarget::Datetime)) {
      // Only formats with a fixed width can take the fast path. The views are kept after the loop,
      // so they need storage that outlives each returned list.
      if (fixed_format_width(f)) formats.push_back(f);
    }
  }
  size_t accepted = 0;
  for (int i = 0; i < 20'000; ++i) {
    bool padded = false;
    const std::string t = random_text(rng, padded);
    SCOPED_TRACE(t);
    for (std::string_view f : formats) {
      const uint16_t width = *fixed_format_width(f);
      const std::optional<ParsedTemporal> fast = parse_fixed_format(t, f, width);
      const std::optional<ParsedTemporal> general = parse_with_format(t, f);
      // The check is one-sided. A result from the fast path must equal the general one, but a
      // refusal counts as a failure only when the general parser reads a padded text of exactly
      // the format's width.
      if (fast) {
        ++accepted;
        EXPECT_EQ(fast, general) << f;
      } else if (general && padded && t.size() == width) {
        ADD_FAILURE() << "the fast path refused a full-width text the general parser reads with " << f;
      }
    }
  }
  // Without this floor the test would pass even if the fast path refused everything. The count is
  // of text and format pairs, so one text can add several.
  EXPECT_GT(accepted, 3000u);
}

TEST(TemporalParseTest, ZoneTexts) {
  EXPECT_EQ(parse_fixed_offset("UTC").value(), 0);
  EXPECT_EQ(parse_fixed_offset("+05:30").value(), 19'800);
  // Single digits are allowed and taken at face value: 5 hours and 3 minutes, not 30, make 18'180
  // seconds.
  EXPECT_EQ(parse_fixed_offset("5:3").value(), 18'180);
  // The sign covers the minutes too: -(5 h 30 min) is -19'800, whereas negating the hours alone
  // would give -16'200.
  EXPECT_EQ(parse_fixed_offset("-05:30").value(), -19'800);
  // The seconds are dropped: 23 h 59 min is 86'340.
  EXPECT_EQ(parse_fixed_offset("+23:59:59").value(), 86'340);
  // Both hours and minutes are required and must be bare digits apart from the leading sign; "utc"
  // fails because the name is matched with its case.
  for (std::string_view bad : {"0530", "+05", "05:", ":30", "+:30", "05:3a", "05 :30", "utc"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_ENGINE_ERROR(InvalidOperation, "timezone offset must be of the form [-]00:00", parse_fixed_offset(bad));
  }
  // A day or more either way is an error, never a stop.
  EXPECT_ENGINE_ERROR(InvalidOperation, "timezone offset 24:00 is out of bounds", parse_fixed_offset("24:00"));
  // 1440 minutes is exactly one day, so this is out of bounds just like 24:00, and
  // resolve_zone_text passes the error on.
  EXPECT_ENGINE_ERROR(InvalidOperation, "out of bounds", resolve_zone_text("0:1440"));
  ASSERT_OK_AND_ASSIGN(ZoneSpec berlin, resolve_zone_text("Europe/Berlin"));
  // A named zone has no single offset. It depends on the UTC second asked about: one hour in
  // January and two in July.
  EXPECT_EQ(zone_offset_at(berlin, 1'704'067'200), 3600);
  EXPECT_EQ(zone_offset_at(berlin, 1'719'792'000), 7200);
  // Zone names are case-sensitive.
  EXPECT_ENGINE_ERROR(InvalidOperation, "timezone \"europe/berlin\" cannot be parsed", resolve_zone_text("europe/berlin"));
}

TEST(TemporalParseTest, CalendarRoundTrip) {
  EXPECT_EQ(civil_from_days(kMinCalendarDay), (CivilDate{-262'143, 1, 1}));
  EXPECT_EQ(civil_from_days(kMaxCalendarDay), (CivilDate{262'142, 12, 31}));
  // 1 January 262143 is the day right after the last supported one, and the next line tries the
  // day right before the first. Both must give nullopt.
  EXPECT_EQ(checked_days_from_civil(262'143, 1, 1), std::nullopt);
  EXPECT_EQ(checked_days_from_civil(-262'144, 12, 31), std::nullopt);
  // The days cover both ends of the range, the last day of year -1, the two sides of the epoch and
  // a leap day (19'782 is 2024-02-29). The checked and unchecked conversions must both lead back
  // to the same day.
  for (int64_t d : {kMinCalendarDay, int64_t{-719'529}, int64_t{-1}, int64_t{0}, int64_t{19'782}, kMaxCalendarDay}) {
    const CivilDate c = civil_from_days(d);
    EXPECT_EQ(days_from_civil(c.year, c.month, c.day), d);
    EXPECT_EQ(checked_days_from_civil(c.year, c.month, c.day), d);
  }
  EXPECT_EQ(civil_from_days(-719'529), (CivilDate{-1, 12, 31}));
  EXPECT_EQ(civil_from_days(2'932'897), (CivilDate{10'000, 1, 1}));
  EXPECT_EQ(checked_days_from_civil(kMaxCalendarDay > 0 ? 300'000 : 0, 1, 1), std::nullopt);
  const std::optional<EpochSplit> s = split_epoch_value(-1, TimeUnit::Millisecond);
  ASSERT_TRUE(s.has_value());
  // The split rounds down, so only the day goes negative: -1 ms is day -1 plus 86'399 seconds and
  // 999'000'000 ns. Truncating would leave day 0 with a negative remainder.
  EXPECT_EQ(s->days, -1);
  EXPECT_EQ(s->second_of_day, 86'399);
  EXPECT_EQ(s->nanos, 999'000'000);
}

}  // namespace
}  // namespace vexil::arrow
