/// Tests of temporal text parsing, zone texts and the calendar arithmetic behind them.
#include "vexil-arrow/temporal_parse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-testing/testing.h"

namespace vexil::arrow {
namespace {

TEST(TemporalParseTest, InferenceAcceptsAndRefuses) {
  struct Case {
    std::string_view text;
    std::optional<TemporalPattern> pattern;
  } cases[] = {
      {"2024-01-31", TemporalPattern::DateYMD},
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
  EXPECT_EQ(epoch_ms("-0001-12-31", "%Y-%m-%d"), -62'167'305'600'000);
  EXPECT_EQ(epoch_ms("2023-02-29", "%Y-%m-%d"), std::nullopt);
  EXPECT_EQ(epoch_ms("2024-04-31", "%Y-%m-%d"), std::nullopt);
  ASSERT_OK_AND_ASSIGN(TemporalParser dates, TemporalParser::make(TemporalPattern::DateDMY, false));
  ASSERT_TRUE(dates.parse("01.02.2024").has_value());
  EXPECT_EQ(dates.parse("01.02.2024")->days, 19'754);
  EXPECT_FALSE(dates.parse("29/02/2023").has_value());
  EXPECT_ENGINE_ERROR(ComputeError, "could not convert pattern", TemporalParser::make(TemporalPattern::Time, false));
}

// Random texts near the ISO shapes: valid ones, and ones with a field out of range or a byte changed.
std::string random_text(std::mt19937_64& rng) {
  auto num = [&](int lo, int hi, int width) {
    std::string s = std::to_string(std::uniform_int_distribution<int>(lo, hi)(rng));
    while (int(s.size()) < width) s.insert(s.begin(), '0');
    return s;
  };
  std::string t = num(0, 9999, 4) + "-" + num(0, 13, 2) + "-" + num(0, 32, 2);
  const int shape = std::uniform_int_distribution<int>(0, 4)(rng);
  if (shape >= 1) t += (rng() & 1) ? 'T' : ' ';
  if (shape >= 1) t += num(0, 24, 2) + ":" + num(0, 60, 2);
  if (shape >= 2) t += ":" + num(0, 60, 2);
  if (shape >= 3) t += "." + num(0, 999, 3) + (shape == 4 ? num(0, 999, 3) : "");
  if (rng() % 8 == 0) t[std::uniform_int_distribution<size_t>(0, t.size() - 1)(rng)] = "x9-:. "[rng() % 6];
  return t;
}

TEST(TemporalParseTest, FixedWidthFastPathEqualsTheGeneralParser) {
  const uint64_t seed = 20240229;
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937_64 rng(seed);
  const std::span<const std::string_view> family = temporal_formats(TemporalPattern::DatetimeYMD, true);
  size_t accepted = 0;
  for (int i = 0; i < 20'000; ++i) {
    const std::string t = random_text(rng);
    std::optional<ParsedTemporal> general;
    for (std::string_view f : family) {
      if ((general = parse_with_format(t, f))) break;
    }
    std::optional<ParsedTemporal> fast = parse_iso_fixed_width(t);
    SCOPED_TRACE(t);
    if (fast) {
      ++accepted;
      ASSERT_TRUE(general.has_value());
      EXPECT_EQ(fast->days, general->days);
      EXPECT_EQ(fast->nanos_of_day, general->nanos_of_day);
    } else if (general) {
      // The general road accepts shapes the fast path leaves to it; never a valid ISO text of fixed width.
      EXPECT_TRUE(t.find_first_of("/.") != std::string::npos || t.size() != 10);
    }
  }
  EXPECT_GT(accepted, 1000u);
}

TEST(TemporalParseTest, ZoneTexts) {
  EXPECT_EQ(parse_fixed_offset("UTC").value(), 0);
  EXPECT_EQ(parse_fixed_offset("+05:30").value(), 19'800);
  EXPECT_EQ(parse_fixed_offset("5:3").value(), 18'180);
  EXPECT_EQ(parse_fixed_offset("-05:30").value(), -19'800);
  EXPECT_EQ(parse_fixed_offset("+23:59:59").value(), 86'340);
  for (std::string_view bad : {"0530", "+05", "05:", ":30", "+:30", "05:3a", "05 :30", "utc"}) {
    SCOPED_TRACE(std::string(bad));
    EXPECT_ENGINE_ERROR(InvalidOperation, "timezone offset must be of the form [-]00:00", parse_fixed_offset(bad));
  }
  // A day or more either way is an error, never a stop.
  EXPECT_ENGINE_ERROR(InvalidOperation, "timezone offset 24:00 is out of bounds", parse_fixed_offset("24:00"));
  EXPECT_ENGINE_ERROR(InvalidOperation, "out of bounds", resolve_zone_text("0:1440"));
  ASSERT_OK_AND_ASSIGN(ZoneSpec berlin, resolve_zone_text("Europe/Berlin"));
  EXPECT_EQ(zone_offset_at(berlin, 1'704'067'200), 3600);
  EXPECT_EQ(zone_offset_at(berlin, 1'719'792'000), 7200);
  EXPECT_ENGINE_ERROR(InvalidOperation, "timezone \"europe/berlin\" cannot be parsed", resolve_zone_text("europe/berlin"));
}

TEST(TemporalParseTest, CalendarRoundTrip) {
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
  EXPECT_EQ(s->days, -1);
  EXPECT_EQ(s->second_of_day, 86'399);
  EXPECT_EQ(s->nanos, 999'000'000);
}

}  // namespace
}  // namespace vexil::arrow
