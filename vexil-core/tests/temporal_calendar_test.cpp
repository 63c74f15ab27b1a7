/// Tests of calendar steps: duration texts, the step cache, truncate and round of Date and Datetime
/// columns on their three paths and in zones, construction from parts, replace, and the three
/// calendar fields.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/chunked_array/temporal/duration.h"
#include "vexil-core/chunked_array/temporal/fields.h"
#include "vexil-core/chunked_array/temporal/from_parts.h"
#include "vexil-core/chunked_array/temporal/temporal.h"
#include "vexil-core/chunked_array/temporal/truncate.h"
#include "vexil-core/tests/series_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using O32 = std::vector<std::optional<int32_t>>;
using O64 = std::vector<std::optional<int64_t>>;
using O8 = std::vector<std::optional<int8_t>>;
using Texts = std::vector<std::optional<std::string_view>>;

constexpr int64_t kMsDay = 86'400'000;
constexpr int64_t kMsHour = 3'600'000;

// Values cut into chunks of `chunk` rows.
template <NumericTag T>
ChunkedColumn<T> column(const std::vector<std::optional<typename T::Native>>& v,
                        size_t chunk = 1000) {
  using V = std::optional<typename T::Native>;
  // The first chunk is built even when `v` is empty, so an empty input still gives a named column
  // of no rows. The `min` keeps the span inside `v` when the input is shorter than one chunk.
  ChunkedColumn<T> out = ChunkedColumn<T>::from_options(
      NameStr("x"), std::span<const V>(v.data(), std::min(chunk, v.size())));
  // Five values with a `chunk` of 2 become chunks of 2, 2 and 1 rows. `chunk` must not be 0, or
  // `s` would stay where it is and the loop would not end.
  for (size_t s = chunk; s < v.size(); s += chunk) {
    EXPECT_OK(out.append(ChunkedColumn<T>::from_options(
        NameStr("x"), std::span<const V>(v.data() + s, std::min(chunk, v.size() - s)))));
  }
  return out;
}
DateColumn dates(const O32& v, size_t chunk = 1000) {
  return date_column_from_int32(column<Int32Type>(v, chunk));
}
// The numbers are instants counted in `unit` since the epoch in UTC, also when a zone is given;
// the zone only changes the local time a step works on. Calls pass `{}` as the zone when they only
// want to reach `chunk`.
DatetimeColumn stamps(const O64& v, TimeUnit unit, std::optional<std::string> zone = std::nullopt,
                      size_t chunk = 1000) {
  return datetime_column_from_int64(column<Int64Type>(v, chunk), unit,
                                    zone ? std::optional<NameStr>(NameStr(*zone)) : std::nullopt);
}
StringColumn texts(const Texts& v) { return StringColumn::from_options(NameStr("every"), v); }
// A text column of one row applies its step to each row of the values, while `texts` with several
// rows pairs a step with each value. Most tests below pick between the two code paths by this
// choice.
StringColumn text(std::string_view t) { return texts({t}); }

// Both overloads read the stored integers with the chunks joined, so an expected list says nothing
// of chunk borders; tests that care about those check `n_chunks` as well.
O32 values_of(const DateColumn& c) { return c.physical.to_options(); }
O64 values_of(const DatetimeColumn& c) { return c.physical.to_options(); }

int64_t day_of(int64_t y, uint32_t m, uint32_t d) { return arrow::days_from_civil(y, m, d); }
// Time parts are added to the start of the day, also before 1970: 1969-12-31 23:59 is -86,400,000
// + 82,800,000 + 3,540,000 = -60,000.
int64_t ms_of(int64_t y, uint32_t m, uint32_t d, int64_t h = 0, int64_t mi = 0, int64_t s = 0,
              int64_t ms = 0) {
  return day_of(y, m, d) * kMsDay + h * kMsHour + mi * 60'000 + s * 1000 + ms;
}

// ---- Duration texts
// -------------------------------------------------------------------------------------

TEST(CalendarDurationTest, ParsesTextsAndRefusesTheRest) {
  // Fields left out of `d` keep their defaults, and the comparison covers the whole record. Units
  // fold only within their group: "1y2q3mo" is 12 + 6 + 3 = 21 months, but "7d" does not become a
  // week, nor "24h" a day. That split matters later, since steps of days and steps of nanoseconds
  // follow different rules.
  struct Ok {
    std::string_view text;
    CalendarDuration d;
  } oks[] = {
      {"", {}},
      {"-", {.negative = true}},
      {"1d12h", {.days = 1, .nanoseconds = 43'200'000'000'000}},
      {"1d+12h", {.days = 1, .nanoseconds = 43'200'000'000'000}},
      {"2h30m", {.nanoseconds = 9'000'000'000'000}},
      {"1y2q3mo", {.months = 21}},
      {"12mo", {.months = 12}},
      {"1y", {.months = 12}},
      {"1w7d", {.weeks = 1, .days = 7}},
      {"7d", {.days = 7}},
      {"24h", {.nanoseconds = 86'400'000'000'000}},
      {"-3d", {.days = 3, .negative = true}},
      {"1500us", {.nanoseconds = 1'500'000}},
      {"3ms4ns", {.nanoseconds = 3'000'004}},
      {"1s", {.nanoseconds = 1'000'000'000}},
      {"3i", {.nanoseconds = 3, .integer_count = true}},
      {"3i2d", {.days = 2, .nanoseconds = 3, .integer_count = true}},
      {"9223372036854775807ns", {.nanoseconds = INT64_MAX}},
  };
  for (const Ok& c : oks) {
    ASSERT_OK_AND_ASSIGN(const CalendarDuration d, parse_calendar_duration(c.text));
    EXPECT_EQ(d, c.d) << c.text;
  }
  // Shared tail of the unknown-unit messages. The letters after a number are read as one unit, so
  // "1dd" is reported as the unit 'dd' and not as 'd' with something left over.
  const std::string unit_list =
      "not supported; available units are: 'y', 'mo', 'q', 'w', 'd', 'h', 'm', 's', 'ms', 'us', "
      "'ns'";
  // Overflow shows up in different ways. 9223372036854775808 is itself too large, so it counts as
  // no integer at all. 9223372036854775807 is a valid count that overflows once seconds are turned
  // into nanoseconds. 768614336404564651 years are 9223372036854775812 months, 5 above the largest
  // 64-bit value.
  struct Bad {
    std::string_view text;
    std::string message;
  } bads[] = {
      {"--3d", "duration string can only have a single minus sign"},
      {"3d-", "only a single minus sign is allowed, at the front of the string"},
      {"1D", "unit: 'D' " + unit_list},
      {"1dd", "unit: 'dd' " + unit_list},
      {"h", "expected leading integer in the duration string, found h"},
      {"-h", "expected leading integer in the duration string, found h"},
      {"1d 12h", "expected leading integer in the duration string, found h"},
      {"9223372036854775808s", "expected leading integer in the duration string, found s"},
      {"1.5h", "expected a unit to follow integer in the duration string '1.5h'"},
      {"1 d", "expected a unit to follow integer in the duration string '1 d'"},
      {"1\u00b5s", "expected a unit to follow integer in the duration string '1\u00b5s'"},
      // Text after the last unit is refused, never dropped.
      {"5", "expected a unit to follow integer in the duration string '5'"},
      {"1d5", "expected a unit to follow integer in the duration string '1d5'"},
      {"1d55", "expected a unit to follow integer in the duration string '1d55'"},
      {"1d,", "expected leading integer in the duration string, found ,"},
      {"1d+", "expected leading integer in the duration string, found +"},
      // Counts past 64 bits.
      {"9223372036854775807s", "duration string '9223372036854775807s' does not fit in 64 bits"},
      {"9223372036854775807ns1ns",
       "duration string '9223372036854775807ns1ns' does not fit in 64 bits"},
      {"768614336404564651y", "does not fit in 64 bits"},
  };
  for (const Bad& c : bads) {
    // Names the text in the failure output, since all rows of the table share the one check below.
    SCOPED_TRACE(c.text);
    EXPECT_ENGINE_ERROR(InvalidOperation, c.message, parse_calendar_duration(c.text));
  }
}

TEST(CalendarDurationTest, NominalLengthCountsMonthsAs28Days) {
  // 28 + 7 + 1 = 36 days, or 3,110,400,000,000,000 ns, plus the 5 ns. Each of the four fields has
  // to add its share for the sum to match.
  EXPECT_EQ(nominal_length_ns({.months = 1, .weeks = 1, .days = 1, .nanoseconds = 5}),
            (28 + 7 + 1) * arrow::kNanosPerDay + 5);
  // The day count, about 2.6e17, still fits in 64 bits; turning it into nanoseconds does not. The
  // result is then empty instead of a wrapped number.
  EXPECT_EQ(nominal_length_ns({.months = INT64_MAX / 1000}), std::nullopt);
}

// ---- Step cache
// ----------------------------------------------------------------------------------------

TEST(FixedSlotCacheTest, HitsEvictsByOlderStampAndStoresNoFailure) {
  // Fixed seeds give the same slots and tags on each run, so the searches for colliding texts
  // below find the same texts every time.
  const HashSeeds seeds{1, 2, 3, 4};
  // The requested size is a lower bound: 0 is raised to 16 slots, and 17 goes up to 32.
  EXPECT_EQ(FixedSlotCache(0).slot_count(), 16u);
  EXPECT_EQ(FixedSlotCache(17).slot_count(), 32u);

  FixedSlotCache cache(0, seeds);
  ASSERT_OK_AND_ASSIGN(const CalendarDuration* first, cache.get_or_parse("1h"));
  EXPECT_EQ(first->nanoseconds, 3'600'000'000'000);
  ASSERT_OK(cache.get_or_parse("1h"));
  // The second lookup of "1h" is a hit, so the count stays at 1.
  EXPECT_EQ(cache.parse_count(), 1u);
  // A failed parse is not stored: the next lookup parses again.
  EXPECT_ENGINE_ERROR(InvalidOperation, "found x", cache.get_or_parse("x1h"));
  EXPECT_ENGINE_ERROR(InvalidOperation, "found x", cache.get_or_parse("x1h"));
  // Failed parses count too: one for "1h" and two for "x1h".
  EXPECT_EQ(cache.parse_count(), 3u);
  EXPECT_FALSE(cache.contains("x1h"));

  // Three texts with the same two distinct candidates: the third evicts the one used longer ago.
  FixedSlotCache c2(0, seeds);
  std::vector<std::string> same;
  const FixedSlotCache::Probe a = c2.probe_of("1s");
  // The eviction case needs two different candidate slots. If both were the same, the second text
  // would already push out the first, and the order of use would not decide anything.
  ASSERT_NE(a.i1, a.i2);
  same.push_back("1s");
  // Searches "2s", "3s" and so on for texts with the same candidates in the same order as "1s".
  // The cap ends the loop if there are too few, and the size check after it then stops the test.
  for (int n = 2; same.size() < 3 && n < 1'000'000; ++n) {
    const std::string t = std::to_string(n) + "s";
    const FixedSlotCache::Probe p = c2.probe_of(t);
    if (p.i1 == a.i1 && p.i2 == a.i2) same.push_back(t);
  }
  ASSERT_EQ(same.size(), 3u);
  // The first two texts fill both shared slots. Reading same[0] again gives it the newer stamp, so
  // same[2], which finds no free slot, takes the place of same[1]. Without that repeated read,
  // same[0] would be the one to go.
  ASSERT_OK(c2.get_or_parse(same[0]));
  ASSERT_OK(c2.get_or_parse(same[1]));
  ASSERT_OK(c2.get_or_parse(same[0]));  // same[1] is now the older
  ASSERT_OK(c2.get_or_parse(same[2]));
  EXPECT_TRUE(c2.contains(same[0]));
  EXPECT_FALSE(c2.contains(same[1]));
  EXPECT_TRUE(c2.contains(same[2]));
  // Taken after the three `contains` checks, so the difference below counts just the lookup of the
  // evicted text.
  const size_t parses = c2.parse_count();
  ASSERT_OK_AND_ASSIGN(const CalendarDuration* back, c2.get_or_parse(same[1]));
  EXPECT_EQ(c2.parse_count(), parses + 1);
  // `std::stoll` stops at the first character that is no digit, so "25s" reads as 25 and the unit
  // needs no cutting off.
  EXPECT_EQ(back->nanoseconds, std::stoll(same[1]) * 1'000'000'000);

  // Two texts whose tags agree are told apart by their keys.
  FixedSlotCache c3(0, seeds);
  std::unordered_map<uint32_t, std::string> by_tag;
  std::optional<std::pair<std::string, std::string>> pair;
  // `emplace` leaves an existing entry alone and returns it, so on a repeated tag `it->second` is
  // the earlier text and `t` the new one. `t` is copied into the map, not moved, because it is
  // still needed for the pair. With tags spread evenly over 32 bits, a clash is likely after some
  // tens of thousands of texts, far below the cap.
  for (int n = 1; !pair && n < 2'000'000; ++n) {
    std::string t = std::to_string(n) + "ms";
    auto [it, fresh] = by_tag.emplace(c3.probe_of(t).tag, t);
    if (!fresh) pair.emplace(it->second, t);
  }
  ASSERT_TRUE(pair.has_value());
  ASSERT_OK_AND_ASSIGN(const CalendarDuration* x, c3.get_or_parse(pair->first));
  // The value is copied out before the next lookup, so the comparison does not depend on the entry
  // behind `x` staying in place.
  const int64_t x_ns = x->nanoseconds;
  ASSERT_OK_AND_ASSIGN(const CalendarDuration* y, c3.get_or_parse(pair->second));
  // A lookup that compared tags alone could answer the second text with the first one's duration.
  EXPECT_NE(y->nanoseconds, x_ns);
  EXPECT_EQ(y->nanoseconds, std::stoll(pair->second) * 1'000'000);
}

// ---- One timestamp
// -------------------------------------------------------------------------------------

TEST(TruncateTimestampTest, GridsOfEachStepKind) {
  // Dereferences the parse result without a check, so it may only be given valid texts.
  auto dur = [](std::string_view t) { return *parse_calendar_duration(t); };
  // `t` and `expected` are milliseconds since the epoch. Weeks start on Monday: day 0 is a
  // Thursday, so "1w" gives day -3. The "2w" grid has starts at days -10, 4 and 18, so day 17
  // still belongs to 4. For "5mo", February 2024 is month 649 counted from January 1970, floored
  // to 645, which is October 2023.
  struct Case {
    std::string_view op, step;
    int64_t t, expected;
  } cases[] = {
      {"trunc", "1d", -1, -kMsDay},
      {"trunc", "24h", -1, -kMsDay},
      {"trunc", "1w", 0, -3 * kMsDay},
      {"trunc", "2w", 0, -10 * kMsDay},
      {"trunc", "2w", 4 * kMsDay, 4 * kMsDay},
      {"trunc", "2w", 17 * kMsDay, 4 * kMsDay},
      {"trunc", "1mo", ms_of(2024, 2, 29, 12), ms_of(2024, 2, 1)},
      {"trunc", "1q", ms_of(2024, 2, 29, 12), ms_of(2024, 1, 1)},
      {"trunc", "1y", ms_of(2024, 2, 29, 12), ms_of(2024, 1, 1)},
      {"trunc", "5mo", ms_of(2024, 2, 29, 12), ms_of(2023, 10, 1)},
      {"trunc", "1mo", ms_of(1969, 12, 31, 23, 59), ms_of(1969, 12, 1)},
      {"trunc", "1y", ms_of(1969, 12, 31, 23, 59), ms_of(1969, 1, 1)},
      {"round", "1d", 12 * kMsHour, kMsDay},
      {"round", "1d", 12 * kMsHour - 1, 0},
      {"round", "1w", 12 * kMsHour, 4 * kMsDay},  // Thursday noon goes to Monday
      {"round", "1mo", ms_of(2024, 1, 18), ms_of(2024, 2, 1)},
      {"round", "1mo", ms_of(2024, 1, 17, 23, 59, 59, 999), ms_of(2024, 1, 1)},
      {"round", "1mo", ms_of(2023, 2, 15), ms_of(2023, 3, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + std::string(c.step) + " " + std::to_string(c.t));
    // Round adds half the step and then truncates, with a month taken as 28 days. January 18 plus
    // 14 days is February 1, so it goes up; one millisecond earlier lands on January 31 and goes
    // down. For a week the half is 3.5 days, which takes Thursday noon exactly to Monday.
    const auto r = c.op == "trunc" ? truncate_timestamp_ms(dur(c.step), c.t)
                                   : round_timestamp_ms(dur(c.step), c.t);
    // Must stop the test here on an error, since the next line dereferences the result.
    ASSERT_OK(r);
    EXPECT_EQ(*r, c.expected);
  }
  // The step is cut to whole units of the timestamp: 1500 ns become 1 µs, which leaves 7
  // unchanged. The 500 ns and 999 µs steps below become 0 in their units and are refused, although
  // the texts themselves are not zero.
  EXPECT_EQ(*truncate_timestamp_us(dur("1500ns"), 7), 7);
  EXPECT_ENGINE_ERROR(ComputeError, "duration cannot be zero",
                      truncate_timestamp_us(dur("500ns"), 7));
  EXPECT_ENGINE_ERROR(ComputeError, "duration cannot be zero",
                      truncate_timestamp_ms(dur("999us"), 7));
  EXPECT_ENGINE_ERROR(ComputeError, "duration cannot be zero", round_timestamp_ns(dur("0d"), 7));
  // On this function a step of days plus hours is an error. The column functions accept the same
  // text for a single step without a zone, as the 1d12h case further down shows.
  EXPECT_ENGINE_ERROR(ComputeError, "duration may not mix month, weeks and nanosecond units",
                      truncate_timestamp_ns(dur("1d12h"), 7));
  // Outside the calendar, and shifts past 64 bits, are errors rather than wrapped values.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime",
                      truncate_timestamp_ms(dur("1mo"), INT64_MIN));
  // Adding the half day to the largest 64-bit value overflows before anything is truncated.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime",
                      round_timestamp_ns(dur("1d"), INT64_MAX));
  // The value itself is a valid instant in September 1677, but the first of that month lies before
  // the smallest 64-bit nanosecond.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime",
                      truncate_timestamp_ns(dur("1mo"), INT64_MIN + 1));
  // The table is indexed by the numeric value of TimeUnit, so its order has to follow the order of
  // the enum.
  EXPECT_EQ(truncate_fn_by_unit[size_t(TimeUnit::Microseconds)], &truncate_timestamp_us);
}

// ---- Columns
// -------------------------------------------------------------------------------------------

TEST(TruncateColumnTest, SingleStepPathsAndHalfwayCases) {
  const auto ms = TimeUnit::Milliseconds;
  // The fixed-step rule, in milliseconds: halfway goes up, negative values floor.
  ASSERT_OK_AND_ASSIGN(
      DatetimeColumn r10,
      datetime_round(stamps({5, -5, 14, 15, std::nullopt}, ms, {}, 2), text("10ms")));
  // With a half step of 5: 5 becomes 10, -5 becomes 0, 14 becomes 19 and floors to 10, and 15
  // becomes 20. Division that rounds toward zero would agree on these sums, which are not
  // negative; the `-1` case below tells it apart from flooring.
  EXPECT_EQ(values_of(r10), (O64{10, 0, 10, 20, std::nullopt}));
  // The input's chunks of 2, 2 and 1 rows carry over to the result.
  EXPECT_EQ(r10.physical.n_chunks(), 3u);
  // Half of an odd step is cut to a whole number: for 3 it is 1, so 1 gives 2 and floors to 0,
  // while 2 gives exactly 3.
  ASSERT_OK_AND_ASSIGN(DatetimeColumn r3, datetime_round(stamps({1, 2}, ms), text("3ms")));
  EXPECT_EQ(values_of(r3), (O64{0, 3}));
  ASSERT_OK_AND_ASSIGN(DatetimeColumn t1, datetime_truncate(stamps({-1}, ms), text("1s")));
  EXPECT_EQ(values_of(t1), (O64{-1000}));
  ASSERT_OK_AND_ASSIGN(DatetimeColumn rh,
                       datetime_round(stamps({5'400'000, 5'399'999, -5'400'000}, ms), text("1h")));
  // 1.5 hours plus half an hour is 2 hours, one millisecond less stays at 1 hour, and -1.5 hours
  // goes up to -1 hour.
  EXPECT_EQ(values_of(rh), (O64{7'200'000, 3'600'000, -3'600'000}));
  ASSERT_OK_AND_ASSIGN(
      DatetimeColumn us,
      datetime_truncate(stamps({90'061'000'000}, TimeUnit::Microseconds), text("1d")));
  // The input is 90,061 seconds, that is one day, one hour, one minute and one second, so a day
  // step and an hour step each leave a different remainder to cut.
  EXPECT_EQ(values_of(us), (O64{86'400'000'000}));
  ASSERT_OK_AND_ASSIGN(
      us, datetime_truncate(stamps({90'061'000'000}, TimeUnit::Microseconds), text("1h")));
  EXPECT_EQ(values_of(us), (O64{90'000'000'000}));
  // 1d12h is 36 hours on the fixed-step rule, with or without "UTC".
  const int64_t h36 = 129'600'000'000'000;
  for (auto zone : {std::optional<std::string>(), std::optional<std::string>("UTC")}) {
    ASSERT_OK_AND_ASSIGN(DatetimeColumn r, datetime_round(stamps({h36 / 2, h36 / 2 - 1, -1},
                                                                 TimeUnit::Nanoseconds, zone),
                                                          text("1d12h")));
    // The half step is 18 hours. The first value sits exactly on it and goes up, one nanosecond
    // less goes down, and -1 plus 18 hours floors to 0.
    EXPECT_EQ(values_of(r), (O64{h36, 0, 0}));
    const std::optional<NameStr> want_zone =
        zone ? std::optional<NameStr>(NameStr("UTC")) : std::nullopt;
    EXPECT_EQ(r.logical_dtype(), DataType::datetime(TimeUnit::Nanoseconds, want_zone));
  }

  // Dates: a day step leaves them; weeks go to Monday, months to the first; round by a month adds
  // 14 days.
  const O32 days{19'739, 19'740, -1, 0, 1, std::nullopt};
  // Rows 19,739 and 19,740 are 2024-01-17 and 2024-01-18, on either side of the halfway point of a
  // month step. Days -1 to 1 lie around the epoch, and the null row has to come through each step.
  ASSERT_OK_AND_ASSIGN(DateColumn d, date_truncate(dates(days, 4), text("1d")));
  EXPECT_EQ(values_of(d), days);
  ASSERT_OK_AND_ASSIGN(d, date_round(dates(days), text("1d")));
  EXPECT_EQ(values_of(d), days);
  ASSERT_OK_AND_ASSIGN(d, date_truncate(dates(days), text("1w")));
  // Day 19,737 is Monday 2024-01-15, and day -3 is Monday 1969-12-29, which covers the days on
  // both sides of the epoch.
  EXPECT_EQ(values_of(d), (O32{19'737, 19'737, -3, -3, -3, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(d, date_truncate(dates(days), text("1mo")));
  EXPECT_EQ(values_of(d), (O32{19'723, 19'723, -31, 0, 0, std::nullopt}));
  ASSERT_OK_AND_ASSIGN(d, date_round(dates({19'740, 19'739}), text("1mo")));
  EXPECT_EQ(values_of(d), (O32{19'754, 19'723}));
  // A Friday rounds up to Monday, a Thursday down.
  ASSERT_OK_AND_ASSIGN(d, date_round(dates({1, 0}), text("1w")));
  // The half week is 3.5 days: Friday reaches Monday noon and floors to day 4, while Thursday only
  // reaches Sunday noon and floors to day -3.
  EXPECT_EQ(values_of(d), (O32{4, -3}));
  // Below a day the slot start floors: day 1 by 5h is day 0, day -1 is day -2; 12h rounding keeps
  // days.
  ASSERT_OK_AND_ASSIGN(d, date_truncate(dates({1, -1}), text("5h")));
  // Day 1 is hour 24, whose 5-hour slot starts at hour 20, still on day 0. Day -1 is hour -24,
  // whose slot starts at hour -25, on day -2.
  EXPECT_EQ(values_of(d), (O32{0, -2}));
  ASSERT_OK_AND_ASSIGN(d, date_round(dates({1, -1}), text("12h")));
  EXPECT_EQ(values_of(d), (O32{1, -1}));
  ASSERT_OK_AND_ASSIGN(
      d, date_truncate(dates({static_cast<int32_t>(day_of(2024, 5, 17))}), text("5mo")));
  // May 2024 is month 652 counted from January 1970, and floors to 650, which is March.
  EXPECT_EQ(values_of(d), (O32{static_cast<int32_t>(day_of(2024, 3, 1))}));

  // A single null text: all null, the input's name, length and type.
  ASSERT_OK_AND_ASSIGN(DatetimeColumn n, datetime_truncate(stamps({1, 2, 3}, ms, "Europe/Berlin"),
                                                           texts({std::nullopt})));
  EXPECT_EQ(values_of(n), (O64{std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(n.physical.name(), "x");
  EXPECT_EQ(n.logical_dtype(), DataType::datetime(ms, NameStr("Europe/Berlin")));
  ASSERT_OK_AND_ASSIGN(DateColumn nd, date_round(dates({1, 2}), texts({std::nullopt})));
  EXPECT_EQ(values_of(nd), (O32{std::nullopt, std::nullopt}));
}

TEST(TruncateColumnTest, PerRowPath) {
  const auto ms = TimeUnit::Milliseconds;
  // Chunks of 2 against one chunk of 5; null values and texts give nulls and their text is not
  // read.
  ASSERT_OK_AND_ASSIGN(DatetimeColumn r,
                       datetime_truncate(stamps({kMsDay + 5, std::nullopt, kMsDay + 5, kMsDay + 5,
                                                 ms_of(2024, 2, 29, 3)},
                                                ms, {}, 2),
                                         texts({"1d", "-1d", std::nullopt, "1h", "1mo"})));
  // The second row pairs a null value with "-1d", a step that would be refused if it were read.
  // The chunk borders of the values fall inside the single chunk of texts, so rows have to be
  // matched by position over the whole column.
  EXPECT_EQ(values_of(r), (O64{kMsDay, std::nullopt, std::nullopt, kMsDay, ms_of(2024, 2, 1)}));
  EXPECT_EQ(r.physical.name(), "x");
  // One value against three texts: three rows named like the values.
  ASSERT_OK_AND_ASSIGN(DateColumn d, date_round(dates({19'740}), texts({"1mo", "1w", "1d"})));
  // Here the one-row side is the values: day 19,740 is a Thursday, which rounds up to February 1
  // by month, down to Monday by week, and stays put by day.
  EXPECT_EQ(values_of(d), (O32{19'754, 19'737, 19'740}));
  EXPECT_EQ(d.physical.name(), "x");
  // The null value is repeated for each text, so neither the negative step nor the unreadable text
  // raises an error.
  ASSERT_OK_AND_ASSIGN(d, date_truncate(dates({std::nullopt}), texts({"1mo", "-1w", "bad"})));
  EXPECT_EQ(values_of(d), (O32{std::nullopt, std::nullopt, std::nullopt}));
  // A bad text fails the call wherever it meets a value, also in the last row of a chunk.
  EXPECT_ENGINE_ERROR(InvalidOperation, "unit: 'x' not supported",
                      datetime_truncate(stamps({1, 2}, ms, {}, 1), texts({"1d", "1x1d"})));
  // Lengths must be equal unless one side has a single row; 3 against 2 is refused, and so is 3
  // against 0 below.
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      datetime_truncate(stamps({1, 2, 3}, ms), texts({"1d", "1h"})));
  EXPECT_ENGINE_ERROR(InvalidOperation, "Cannot apply operation on arrays of different lengths",
                      date_round(dates({1, 2, 3}), texts({})));
}

TEST(TruncateColumnTest, Errors) {
  const auto ms = TimeUnit::Milliseconds;
  const std::string zero = "duration cannot be zero",
                    mix = "duration may not mix month, weeks and nanosecond units";
  // The calls run while the table is built, before the loop, and each entry keeps its result. A
  // single negative step is refused even when the column has no rows, whereas a negative step in a
  // column of several texts counts only where it meets a value.
  struct DtCase {
    std::string_view what;
    Result<DatetimeColumn> r;
    std::string message;
  } dt_cases[] = {
      {"0d", datetime_truncate(stamps({1}, ms), text("0d")), zero},
      {"0d round", datetime_round(stamps({1}, ms, "+01:00"), text("0d")), zero},
      {"500ns", datetime_truncate(stamps({1}, ms), text("500ns")), zero},
      {"999us", datetime_round(stamps({1}, ms), text("999us")), zero},
      {"999us per row", datetime_round(stamps({1, 2}, ms), texts({"1ms", "999us"})), zero},
      {"zoned 1d12h", datetime_truncate(stamps({1}, ms, "Europe/Berlin"), text("1d12h")), mix},
      {"per-row 1d12h", datetime_truncate(stamps({1, 2}, ms), texts({"1d", "1d12h"})), mix},
      {"negative", datetime_truncate(stamps({1}, ms), text("-1h")),
       "cannot truncate a Datetime to a negative duration"},
      {"negative empty", datetime_round(stamps({}, ms), text("-1h")),
       "cannot round a Datetime to a negative duration"},
      {"negative per row", datetime_round(stamps({1, 2}, ms), texts({"1h", "-1h"})),
       "cannot round a Datetime to a negative duration"},
  };
  for (const DtCase& c : dt_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ENGINE_ERROR(ComputeError, c.message, c.r);
  }
  // Dates refuse "1d12h" even as a single step, unlike datetimes without a zone. The negative
  // cases show that a single step is checked before any value is looked at: one column is all
  // null, the other empty.
  struct DCase {
    std::string_view what;
    Result<DateColumn> r;
    std::string message;
  } d_cases[] = {
      {"500us", date_truncate(dates({1}), text("500us")), zero},
      {"1d12h", date_round(dates({1}), text("1d12h")), mix},
      {"negative all null", date_truncate(dates({std::nullopt}), text("-1d")),
       "cannot truncate a Date to a negative duration"},
      {"negative empty", date_round(dates({}), text("-1d")),
       "cannot round a Date to a negative duration"},
  };
  for (const DCase& c : d_cases) {
    SCOPED_TRACE(c.what);
    EXPECT_ENGINE_ERROR(ComputeError, c.message, c.r);
  }
}

TEST(TruncateColumnTest, ZonedColumnsStepOnLocalTime) {
  const auto us = TimeUnit::Microseconds;
  const int64_t s = 1'000'000;
  // Builds inputs and expected values as UTC instants, so the local hour has to be worked out from
  // the zone's offset at that moment.
  auto utc_us = [&](int64_t y, uint32_t m, uint32_t d, int64_t h, int64_t mi = 0) {
    return (day_of(y, m, d) * 86'400 + h * 3600 + mi * 60) * s;
  };
  // Berlin: local midnights across both changes (CET +1, CEST +2); the zone stays.
  ASSERT_OK_AND_ASSIGN(DatetimeColumn b,
                       datetime_truncate(stamps({utc_us(2024, 3, 31, 10), utc_us(2024, 10, 27, 11)},
                                                us, "Europe/Berlin"),
                                         text("1d")));
  // 10:00 UTC on 31 March is noon in summer time, but that day's midnight was still winter time,
  // so it lies at 23:00 UTC. In October it is the reverse: midnight was summer time, at 22:00 UTC.
  // Using the offset of the input for the result would be an hour off in both rows.
  EXPECT_EQ(values_of(b), (O64{utc_us(2024, 3, 30, 23), utc_us(2024, 10, 26, 22)}));
  EXPECT_EQ(b.logical_dtype(), DataType::datetime(us, NameStr("Europe/Berlin")));
  // By 1h, every 20 minutes through both changes: whole-hour offsets keep the UTC hours.
  O64 around, floored;
  for (const int64_t start : {utc_us(2024, 3, 31, 0), utc_us(2024, 10, 27, 0)}) {
    // Twelve steps of 20 minutes run from 00:00 to 03:40 UTC, and both Berlin changes happen at
    // 01:00 UTC, inside that span.
    for (int64_t k = 0; k < 12; ++k) {
      // The extra 7 µs keep each input off the grid, so returning it unchanged would fail.
      around.push_back(start + k * 20 * 60 * s + 7);
      // Integer division gives the UTC hour: `k` = 5 is 01:40, and 5 / 3 = 1 gives 01:00. In
      // October this also requires the two passes through local 02:00 to 03:00 to stay apart.
      floored.push_back(start + k / 3 * 3600 * s);
    }
  }
  ASSERT_OK_AND_ASSIGN(DatetimeColumn h,
                       datetime_truncate(stamps(around, us, "Europe/Berlin"), text("1h")));
  EXPECT_EQ(values_of(h), floored);
  ASSERT_OK_AND_ASSIGN(
      h, datetime_truncate(stamps(around, us, "Europe/Berlin"), texts(Texts(around.size(), "1h"))));
  // The same step given once per row has to agree with the single-step path.
  EXPECT_EQ(values_of(h), floored);
  // Round moves the instant by half a step first, so neither change sends it to a slot start of no
  // value.
  ASSERT_OK_AND_ASSIGN(DatetimeColumn plain, datetime_round(stamps(around, us), text("1h")));
  ASSERT_OK_AND_ASSIGN(h, datetime_round(stamps(around, us, "Europe/Berlin"), text("1h")));
  // Offsets of whole hours do not move the hour grid, so the zoned result has to equal the one
  // without a zone.
  EXPECT_EQ(values_of(h), values_of(plain));
  // Havana: no midnight on 2024-03-10; two on 2024-11-03, the earlier (CDT, -4) taken.
  EXPECT_ENGINE_ERROR(
      ComputeError, "datetime '2024-03-10 00:00:00' is non-existent in time zone 'America/Havana'",
      datetime_truncate(stamps({utc_us(2024, 3, 10, 16)}, us, "America/Havana"), text("1d")));
  ASSERT_OK_AND_ASSIGN(
      DatetimeColumn hv,
      datetime_truncate(stamps({utc_us(2024, 11, 3, 17)}, us, "America/Havana"), text("1d")));
  // 17:00 UTC is noon at -5. Midnight came first at -4, which is 04:00 UTC, and again an hour
  // later at 05:00 UTC; the earlier one is expected.
  EXPECT_EQ(values_of(hv), (O64{utc_us(2024, 11, 3, 4)}));
  // A fixed offset: 05:30 local is the epoch; its day starts 5.5 hours earlier, its hour 30
  // minutes.
  ASSERT_OK_AND_ASSIGN(DatetimeColumn k, datetime_truncate(stamps({0}, us, "+05:30"), text("1d")));
  EXPECT_EQ(values_of(k), (O64{-19'800 * s}));
  // 05:30 local is exactly halfway, so it goes up to 06:00, which is 1,800 seconds after the
  // epoch.
  ASSERT_OK_AND_ASSIGN(k, datetime_round(stamps({0}, us, "+05:30"), text("1h")));
  EXPECT_EQ(values_of(k), (O64{1'800 * s}));
  // The local date is 1970-01-01, so the month starts at that day's local midnight, the same
  // instant as for the day step.
  ASSERT_OK_AND_ASSIGN(k, datetime_truncate(stamps({0}, us, "+05:30"), text("1mo")));
  EXPECT_EQ(values_of(k), (O64{-19'800 * s}));
}

// ---- From parts
// ----------------------------------------------------------------------------------------

TEST(FromPartsTest, DatesAndDatetimesRowByRow) {
  // An empty `expected` means the parts name no day and the row becomes null, not an error. Years
  // divisible by 100 are leap years only if 400 divides them too, also at and below 0, hence -100
  // against -400. The last rows sit on both ends of the supported calendar and one year beyond
  // each.
  struct DateCase {
    std::optional<int32_t> y;
    std::optional<int8_t> m, d;
    std::optional<int32_t> expected;
  } date_cases[] = {
      {1970, 1, 1, 0},
      {1969, 12, 31, -1},
      {2000, 2, 29, 11'016},
      {2024, 2, 29, 19'782},
      {2023, 2, 29, {}},
      {1900, 2, 29, {}},
      {2001, 2, 29, {}},
      {0, 2, 29, int32_t(day_of(0, 2, 29))},
      {-4, 2, 29, int32_t(day_of(-4, 2, 29))},
      {-100, 2, 29, {}},
      {-400, 2, 29, int32_t(day_of(-400, 2, 29))},
      {2024, 0, 1, {}},
      {2024, 13, 1, {}},
      {2024, 1, 0, {}},
      {2024, 1, 32, {}},
      {2024, 4, 31, {}},
      {2024, -1, 1, {}},
      {2024, 1, -1, {}},
      {{}, 1, 1, {}},
      {2024, {}, 1, {}},
      {262'142, 12, 31, int32_t(arrow::kMaxCalendarDay)},
      {-262'143, 1, 1, int32_t(arrow::kMinCalendarDay)},
      {262'143, 1, 1, {}},
      {-262'144, 12, 31, {}},
  };
  O32 ys, want;
  O8 ms, ds;
  for (const DateCase& c : date_cases) {
    ys.push_back(c.y), ms.push_back(c.m), ds.push_back(c.d), want.push_back(c.expected);
  }
  // The parts are cut into chunks of 5, of 3 and a single one, so their borders do not line up and
  // rows have to be matched by position. The result comes back as one chunk.
  const DateColumn d = date_from_parts(column<Int32Type>(ys, 5), column<Int8Type>(ms, 3),
                                       column<Int8Type>(ds), NameStr("date"));
  EXPECT_EQ(values_of(d), want);
  EXPECT_EQ(d.physical.name(), "date");
  EXPECT_EQ(d.physical.n_chunks(), 1u);
  // The shortest part sets the length.
  EXPECT_EQ(date_from_parts(column<Int32Type>({1, 2, 3}), column<Int8Type>({1, 1, 1}),
                            column<Int8Type>({1, 1}), NameStr("d"))
                .physical.len(),
            2u);

  // Nanoseconds may reach 1,999,999,999 only in second 59, which is how a leap second is written.
  // 23:59:59 with 1,500,000,000 ns is 86,399 + 1.5 = 86,400.5 seconds, half a second into the next
  // day. The same excess in second 58 gives null, as does a full 2,000,000,000.
  struct TsCase {
    std::optional<int8_t> h, mi, s;
    std::optional<int32_t> ns;
    int64_t day;
    std::optional<int64_t> expected_ns;  // since the start of day `day`
  } ts_cases[] = {
      {0, 0, 0, 0, 0, 0},
      {0, 0, 0, 1, 0, 1},
      {23, 59, 59, 500'000'000, -1, 86'399'500'000'000},   // -0.5 s
      {23, 59, 59, 1'500'000'000, 0, 86'400'500'000'000},  // a leap second runs into the next day
      {23, 59, 59, 1'999'999'999, 0, 86'400'999'999'999},
      {23, 59, 58, 1'000'000'000, 0, {}},
      {0, 0, 59, 2'000'000'000, 0, {}},
      {24, 0, 0, 0, 0, {}},
      {0, 60, 0, 0, 0, {}},
      {0, 0, 60, 0, 0, {}},
      {0, -1, 0, 0, 0, {}},
      {0, 0, 0, -1, 0, {}},
      {{}, 0, 0, 0, 0, {}},
      {0, 0, 0, {}, 0, {}},
  };
  O32 y7, ns7;
  O8 m7, d7, h7, mi7, s7;
  O64 want_ns;
  for (const TsCase& c : ts_cases) {
    // The day number is turned into year, month and day, so day -1 enters as 1969-12-31.
    const arrow::CivilDate civil = arrow::civil_from_days(c.day);
    y7.push_back(int32_t(civil.year)), m7.push_back(int8_t(civil.month)),
        d7.push_back(int8_t(civil.day));
    h7.push_back(c.h), mi7.push_back(c.mi), s7.push_back(c.s), ns7.push_back(c.ns);
    // For day -1 and 23:59:59.5 the sum is -86,400,000,000,000 + 86,399,500,000,000 = -500,000,000
    // ns.
    want_ns.push_back(c.expected_ns
                          ? std::optional<int64_t>(c.day * arrow::kNanosPerDay + *c.expected_ns)
                          : std::nullopt);
  }
  for (const TimeUnit unit :
       {TimeUnit::Nanoseconds, TimeUnit::Microseconds, TimeUnit::Milliseconds}) {
    const int64_t per = nanoseconds_per_unit(unit);
    ASSERT_OK_AND_ASSIGN(
        const DatetimeColumn dt,
        datetime_from_parts(column<Int32Type>(y7), column<Int8Type>(m7), column<Int8Type>(d7),
                            column<Int8Type>(h7, 4), column<Int8Type>(mi7), column<Int8Type>(s7),
                            column<Int32Type>(ns7), unit, std::nullopt, NameStr("datetime")));
    O64 expected;
    // Expected values are worked out once in nanoseconds and floored to the unit, so 1 ns past
    // midnight is 0 in the two coarser units. Null rows stay null in all of them.
    for (const auto& v : want_ns)
      expected.push_back(v ? std::optional<int64_t>(arrow::floor_div(*v, per)) : std::nullopt);
    EXPECT_EQ(values_of(dt), expected) << int(unit);
    EXPECT_EQ(dt.logical_dtype(), DataType::datetime(unit));
    EXPECT_EQ(dt.physical.name(), "datetime");
  }
  // Calendar ends: fine in milliseconds, a null row in nanoseconds (outside 64 bits).
  for (const TimeUnit unit : {TimeUnit::Milliseconds, TimeUnit::Nanoseconds}) {
    // The first two rows are the outermost days of the calendar. The last two are the instants of
    // the smallest and largest 64-bit nanosecond, so they must come out exactly, without an
    // overflow on the way.
    ASSERT_OK_AND_ASSIGN(
        const DatetimeColumn ends,
        datetime_from_parts(
            column<Int32Type>({262'142, -262'143, 1677, 2262}), column<Int8Type>({12, 1, 9, 4}),
            column<Int8Type>({31, 1, 21, 11}), column<Int8Type>({0, 0, 0, 23}),
            column<Int8Type>({0, 0, 12, 47}), column<Int8Type>({0, 0, 43, 16}),
            column<Int32Type>({0, 0, 145'224'192, 854'775'807}), unit, std::nullopt, NameStr("d")));
    if (unit == TimeUnit::Milliseconds) {
      EXPECT_EQ(values_of(ends)[0], arrow::kMaxCalendarDay * kMsDay);
      EXPECT_EQ(values_of(ends)[1], arrow::kMinCalendarDay * kMsDay);
    } else {
      EXPECT_EQ(values_of(ends), (O64{std::nullopt, std::nullopt, INT64_MIN, INT64_MAX}));
    }
  }
  EXPECT_ENGINE_ERROR(
      ComputeError,
      "cannot make use of the `time_zone` argument without the 'timezones' feature enabled.",
      datetime_from_parts(column<Int32Type>({2024}), column<Int8Type>({1}), column<Int8Type>({1}),
                          column<Int8Type>({0}), column<Int8Type>({0}), column<Int8Type>({0}),
                          column<Int32Type>({0}), TimeUnit::Milliseconds, NameStr(""),
                          NameStr("d")));
}

TEST(FromPartsTest, SeededPartsMatchDateLibraryArithmetic) {
  // A fixed start value gives the same 2,000 rows on each run, so a failing index can be
  // reproduced.
  uint64_t state = 0x9E3779B97F4A7C15ull;
  auto next = [&](int64_t lo, int64_t hi) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // The low bits of such a generator repeat quickly, so the top 31 bits are used. Both ends are
    // included. The span must stay within 2^31 values for all of them to be reachable; the largest
    // one here is 1,000,000,000.
    return lo + static_cast<int64_t>((state >> 33) % static_cast<uint64_t>(hi - lo + 1));
  };
  O32 y, ns;
  O8 m, d, h, mi, s;
  std::vector<int64_t> days, sod;
  for (int i = 0; i < 2000; ++i) {
    // 100,000 days are 8.64e18 ns, below the 64-bit limit of about 9.22e18, so no row turns null
    // in nanoseconds.
    const int64_t day = next(-100'000, 100'000);  // within the nanosecond range
    const arrow::CivilDate c = arrow::civil_from_days(day);
    y.push_back(int32_t(c.year)), m.push_back(int8_t(c.month)), d.push_back(int8_t(c.day));
    const int64_t hh = next(0, 23), mm = next(0, 59), ss = next(0, 59), nn = next(0, 999'999'999);
    h.push_back(int8_t(hh)), mi.push_back(int8_t(mm)), s.push_back(int8_t(ss)),
        ns.push_back(int32_t(nn));
    days.push_back(day);
    sod.push_back((hh * 3600 + mm * 60 + ss) * arrow::kNanosPerSecond + nn);
  }
  for (const TimeUnit unit :
       {TimeUnit::Nanoseconds, TimeUnit::Microseconds, TimeUnit::Milliseconds}) {
    ASSERT_OK_AND_ASSIGN(
        const DatetimeColumn dt,
        datetime_from_parts(column<Int32Type>(y), column<Int8Type>(m), column<Int8Type>(d),
                            column<Int8Type>(h), column<Int8Type>(mi), column<Int8Type>(s),
                            column<Int32Type>(ns), unit, std::nullopt, NameStr("datetime")));
    const O64 got = values_of(dt);
    const int64_t per = nanoseconds_per_unit(unit);
    for (size_t i = 0; i < days.size(); ++i) {
      // The standard library's calendar serves as a second opinion on the year that
      // `civil_from_days` produced; the instant is then rebuilt from the day count and compared
      // with the column.
      const std::chrono::sys_days sd{std::chrono::days(days[i])};
      const auto ymd = std::chrono::year_month_day(sd);
      ASSERT_EQ(int(ymd.year()), *y[i]);
      const int64_t want = (sd.time_since_epoch().count() * arrow::kNanosPerDay + sod[i]);
      // Flooring matters for the rows before 1970: -1 ns is -1 in microseconds, where plain
      // division would give 0.
      ASSERT_EQ(got[i], arrow::floor_div(want, per)) << i;
    }
  }
}

TEST(ReplaceTest, PartsOfOneRowOrManyAndNulls) {
  const auto ms = TimeUnit::Milliseconds;
  const int64_t jan15 = ms_of(2024, 1, 15, 10), feb28 = ms_of(2023, 2, 28, 7, 30);
  // The null sits at the end of the first chunk of two rows, while the one-row and three-row parts
  // are single chunks.
  const DatetimeColumn col = stamps({jan15, std::nullopt, feb28}, ms, {}, 2);
  // A one-row null stands for "leave this part as it is" in the calls below, one for the 32-bit
  // parts and one for the 8-bit parts.
  auto none32 = column<Int32Type>({std::nullopt});
  auto none8 = column<Int8Type>({std::nullopt});
  // Month 2 and day 30: no such day, null.
  ASSERT_OK_AND_ASSIGN(DatetimeColumn r,
                       datetime_replace(col, none32, column<Int8Type>({2}), column<Int8Type>({30}),
                                        none8, none8, none8, none32));
  EXPECT_EQ(values_of(r), (O64{std::nullopt, std::nullopt, std::nullopt}));
  // A one-row null keeps each row's part; a one-row value sets it everywhere; the input's null
  // stays null.
  ASSERT_OK_AND_ASSIGN(
      r, datetime_replace(col, none32, none8, none8, column<Int8Type>({0}), none8, none8, none32));
  // Only the hour changes: 10:00 becomes 00:00, and 07:30 becomes 00:30 with its minutes kept.
  EXPECT_EQ(values_of(r), (O64{ms_of(2024, 1, 15), std::nullopt, ms_of(2023, 2, 28, 0, 30)}));
  EXPECT_EQ(r.logical_dtype(), DataType::datetime(ms));
  EXPECT_EQ(r.physical.name(), "x");
  // A part of several rows replaces where it has a value.
  ASSERT_OK_AND_ASSIGN(r, datetime_replace(col, column<Int32Type>({2020, 2021, std::nullopt}),
                                           none8, none8, none8, none8, none8, none32));
  // The second row has a new year, 2021, but no input, and stays null. The third has an input but
  // no new year, and keeps 2023.
  EXPECT_EQ(values_of(r), (O64{ms_of(2020, 1, 15, 10), std::nullopt, feb28}));
  // A part needs either one row or as many rows as the column; 2 against 3 is refused.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "not suitable for `zip_with`",
                      datetime_replace(col, column<Int32Type>({2020, 2021}), none8, none8, none8,
                                       none8, none8, none32));
  // Even "UTC" is refused here, although truncate and round treat it like a column without a zone.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot make use of the `time_zone` argument",
                      datetime_replace(stamps({jan15}, ms, "UTC"), none32, none8, none8, none8,
                                       none8, none8, none32));

  // Dates: a one-row year 2001 turns a 29 February into null; the input's null row stays null.
  const DateColumn days =
      dates({int32_t(day_of(2024, 2, 29)), std::nullopt, int32_t(day_of(2024, 3, 1))}, 1);
  // The year is set without moving the day, so 29 February becomes null in 2001 instead of sliding
  // to a neighbouring day, while 1 March carries over.
  ASSERT_OK_AND_ASSIGN(DateColumn dr, date_replace(days, column<Int32Type>({2001}), none8, none8));
  EXPECT_EQ(values_of(dr), (O32{std::nullopt, std::nullopt, int32_t(day_of(2001, 3, 1))}));
  ASSERT_OK_AND_ASSIGN(dr,
                       date_replace(days, none32, none8, column<Int8Type>({1, 1, std::nullopt})));
  // The null day in the third row keeps 1 March, and the day given for the second row does not
  // fill in its missing date.
  EXPECT_EQ(values_of(dr),
            (O32{int32_t(day_of(2024, 2, 1)), std::nullopt, int32_t(day_of(2024, 3, 1))}));
  EXPECT_ENGINE_ERROR(ShapeMismatch, "not suitable for `zip_with`",
                      date_replace(days, none32, column<Int8Type>({1, 2}), none8));
}

// ---- The three fields
// ----------------------------------------------------------------------------------

TEST(CalendarFieldsTest, OrdinalDayIsoYearAndLeapYear) {
  const DatetimeColumn c = stamps({ms_of(1900, 3, 1), ms_of(2000, 3, 1), ms_of(2024, 12, 31, 23),
                                   ms_of(2021, 1, 1), std::nullopt, ms_of(2020, 12, 31, 23, 30)},
                                  TimeUnit::Milliseconds, {}, 4);
  ASSERT_OK_AND_ASSIGN(Series leap, datetime_field(c, CalendarField::IsLeapYear));
  EXPECT_EQ(leap.dtype(), DataType::boolean());
  EXPECT_EQ(test::values_of<BooleanType>(leap),
            (std::vector<std::optional<bool>>{false, true, true, false, std::nullopt, true}));
  ASSERT_OK_AND_ASSIGN(Series ord, datetime_field(c, CalendarField::OrdinalDay));
  EXPECT_EQ(ord.dtype(), DataType::int16());
  // 1 March is day 31 + 28 + 1 = 60 in 1900 and 61 in 2000, so the century rule shows up here as
  // well as in the leap-year flags.
  EXPECT_EQ(test::values_of<Int16Type>(ord),
            (std::vector<std::optional<int16_t>>{60, 61, 366, 1, std::nullopt, 366}));
  ASSERT_OK_AND_ASSIGN(Series iso, datetime_field(c, CalendarField::IsoYear));
  EXPECT_EQ(iso.name(), "x");
  // An ISO week belongs to the year that holds its Thursday. 2024-12-31 is a Tuesday whose
  // Thursday is 2 January 2025, hence 2025; 2021-01-01 is a Friday whose Thursday was still in
  // 2020.
  EXPECT_EQ(test::values_of<Int32Type>(iso), (O32{1900, 2000, 2025, 2020, std::nullopt, 2020}));
  // A zoned column reads its local date: 23:30 UTC on 2020-12-31 is 2021-01-01 in Berlin.
  ASSERT_OK_AND_ASSIGN(Series local, datetime_field(stamps({ms_of(2020, 12, 31, 23, 30)},
                                                           TimeUnit::Milliseconds, "Europe/Berlin"),
                                                    CalendarField::OrdinalDay));
  // Read in UTC the same instant would be day 366 of 2020.
  EXPECT_EQ(test::values_of<Int16Type>(local), (std::vector<std::optional<int16_t>>{1}));
  ASSERT_OK_AND_ASSIGN(Series dleap,
                       date_field(dates({int32_t(day_of(-100, 6, 1)), int32_t(day_of(-400, 6, 1))}),
                                  CalendarField::IsLeapYear));
  // The leap-year rule runs on through negative years: 400 divides -400 but not -100.
  EXPECT_EQ(test::values_of<BooleanType>(dleap), (std::vector<std::optional<bool>>{false, true}));
}

}  // namespace
}  // namespace vexil
