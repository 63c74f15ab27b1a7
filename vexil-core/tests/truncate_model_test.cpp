/// Model test of truncate and round: seeded Dates and Datetimes in three units against DuckDB's
/// slot starts (the committed fixture tools/temporal-bucket-fixture writes) and against
/// date-library arithmetic; the per-row path against one step for the column; round against the
/// truncation of t plus half a step.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/chunked_array/temporal/temporal.h"
#include "vexil-core/chunked_array/temporal/truncate.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using O32 = std::vector<std::optional<int32_t>>;
using O64 = std::vector<std::optional<int64_t>>;

// Cuts v into pieces of chunk values, the last one shorter: 407 values at 100 give four pieces of
// 100 and one of 7. chunk must be above 0, or the loop would not advance. An empty v gives one
// piece of no rows.
template <NumericTag T>
ChunkedColumn<T> chunked(const std::vector<std::optional<typename T::Native>>& v, size_t chunk) {
  using V = std::optional<typename T::Native>;
  ChunkedColumn<T> out = ChunkedColumn<T>::from_options(
      NameStr("t"), std::span<const V>(v.data(), std::min(chunk, v.size())));
  for (size_t s = chunk; s < v.size(); s += chunk) {
    EXPECT_OK(out.append(ChunkedColumn<T>::from_options(
        NameStr("t"), std::span<const V>(v.data() + s, std::min(chunk, v.size() - s)))));
  }
  return out;
}

// The length picks the path under test: one text is one step for the whole column, as many texts
// as rows is a step per row.
StringColumn repeated(std::string_view text, size_t n) {
  std::vector<std::optional<std::string_view>> v(n, text);
  return StringColumn::from_options(NameStr("every"), v);
}

struct Expected {
  std::vector<int64_t> values;
  std::vector<int64_t> answers;
};

// Groups the lines by kind and step, in file order within a group. A file that cannot be opened
// gives no lines and so an empty map.
std::map<std::pair<std::string, std::string>, Expected> read_fixture() {
  std::map<std::pair<std::string, std::string>, Expected> out;
  std::ifstream in(std::string(VEXIL_CORE_TEST_DATA) + "/temporal_buckets.tsv");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string kind, step;
    int64_t value = 0, answer = 0;
    fields >> kind >> step >> value >> answer;
    Expected& e = out[{kind, step}];
    e.values.push_back(value);
    e.answers.push_back(answer);
  }
  return out;
}

// Month steps whose slot start lies before the calendar's first day are refused.
bool before_calendar(int64_t answer_days) { return answer_days < arrow::kMinCalendarDay; }

TEST(TruncateModelTest, DatesAndMicrosecondsMatchDuckDb) {
  const auto fixture = read_fixture();
  // Without this floor, an absent or cut fixture would let the loop below run few or no times and
  // the test pass.
  ASSERT_GE(fixture.size(), 20u);
  for (const auto& [key, e] : fixture) {
    const auto& [kind, step] = key;
    SCOPED_TRACE(kind + " " + step);
    // The suffixes tell calendar steps from fixed ones: 1mo matches, while 15m ends in m alone and
    // counts as minutes.
    const bool months = step.ends_with("mo") || step.ends_with("q") || step.ends_with("y");
    if (kind == "date") {
      O32 values(e.values.begin(), e.values.end());
      const DateColumn col = date_column_from_int32(chunked<Int32Type>(values, 64));
      auto single = date_truncate(col, repeated(step, 1));
      auto rows = date_truncate(col, repeated(step, values.size()));
      // One slot start before the calendar fails the whole call on either path, not just its own
      // row.
      if (months && std::any_of(e.answers.begin(), e.answers.end(), before_calendar)) {
        EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime", single);
        EXPECT_ENGINE_ERROR(ComputeError, "invalid or out-of-range datetime", rows);
        // The rows inside the calendar, alone.
        O32 inside, want;
        // Inputs and answers must stay paired; the comma operator puts both pushes under the one
        // if.
        for (size_t i = 0; i < values.size(); ++i) {
          if (!before_calendar(e.answers[i]))
            inside.push_back(values[i]), want.push_back(int32_t(e.answers[i]));
        }
        ASSERT_OK_AND_ASSIGN(DateColumn r,
                             date_truncate(date_column_from_int32(chunked<Int32Type>(inside, 64)),
                                           repeated(step, 1)));
        EXPECT_EQ(r.physical.to_options(), want);
        continue;
      }
      ASSERT_OK(single);
      ASSERT_OK(rows);
      O32 want(e.answers.begin(), e.answers.end());
      EXPECT_EQ(single->physical.to_options(), want);
      EXPECT_EQ(rows->physical.to_options(), want);
    } else {
      O64 values(e.values.begin(), e.values.end());
      const DatetimeColumn col = datetime_column_from_int64(chunked<Int64Type>(values, 64),
                                                            TimeUnit::Microseconds, std::nullopt);
      ASSERT_OK_AND_ASSIGN(DatetimeColumn single, datetime_truncate(col, repeated(step, 1)));
      const O64 want(e.answers.begin(), e.answers.end());
      EXPECT_EQ(single.physical.to_options(), want);
      if (step == "1d12h") {
        // Days and hours together take only the fixed-step rule.
        EXPECT_ENGINE_ERROR(ComputeError, "duration may not mix",
                            datetime_truncate(col, repeated(step, values.size())));
        continue;
      }
      ASSERT_OK_AND_ASSIGN(DatetimeColumn rows,
                           datetime_truncate(col, repeated(step, values.size())));
      EXPECT_EQ(rows.physical.to_options(), want);
    }
  }
}

// The reference slot start of `t` (in units of which `per_second` make a second) by date-library
// arithmetic.
struct Step {
  // The engine parses text; the numbers give the same step to the reference and must agree with
  // it. reference looks at months first, then weeks, so neither combines with another field, while
  // days and nanos add up.
  std::string text;
  int64_t months = 0, weeks = 0, days = 0, nanos = 0;
};
// Gives nullopt when the step is shorter than one unit, as 1ns is in microseconds, since flooring
// would then divide by zero.
std::optional<int64_t> reference(const Step& s, int64_t t, int64_t per_second) {
  namespace c = std::chrono;
  const int64_t per_day = per_second * 86'400;
  // Flooring, not cutting toward zero, keeps times before 1970 in the slot that starts at or
  // before them: -1 with step 10 gives -1 * 10 = -10, not 0.
  auto floor_to = [](int64_t v, int64_t step) { return arrow::floor_div(v, step) * step; };
  if (s.months != 0) {
    const c::sys_days day{c::days(arrow::floor_div(t, per_day))};
    const c::year_month_day ymd(day);
    // Months count from January of year 0, so slots of 5 or 7 months do not restart with the year.
    // January 1970 is 1970 * 12 = 23640; for 7mo the remainder is 1, so the slot starts at 23639 =
    // 1969 * 12 + 11, December 1969.
    const int64_t index = int64_t(int(ymd.year())) * 12 + unsigned(ymd.month()) - 1;
    const int64_t start = index - arrow::floor_mod(index, s.months);
    const c::sys_days first{c::year(int(arrow::floor_div(start, 12))) /
                            c::month(unsigned(arrow::floor_mod(start, 12) + 1)) / 1};
    return int64_t(first.time_since_epoch().count()) * per_day;
  }
  // Day 0 is a Thursday and day 4 a Monday, so the shift by four days makes weeks start on
  // Mondays. Day 0 at 1w: -4 floors to -7, plus 4 gives -3, Monday 1969-12-29.
  if (s.weeks != 0) return floor_to(t - 4 * per_day, s.weeks * 7 * per_day) + 4 * per_day;
  const int64_t step = s.days * per_day + s.nanos / (1'000'000'000 / per_second);
  if (step == 0) return std::nullopt;
  return floor_to(t, step);
}

TEST(TruncateModelTest, ThreeUnitsMatchDateLibraryAndRoundIsTruncateOfHalfStepLater) {
  const Step steps[] = {
      {"1ns", 0, 0, 0, 1},
      {"1us", 0, 0, 0, 1'000},
      {"1ms", 0, 0, 0, 1'000'000},
      {"1s", 0, 0, 0, 1'000'000'000},
      {"15m", 0, 0, 0, 900'000'000'000},
      {"90m", 0, 0, 0, 5'400'000'000'000},
      {"1d12h", 0, 0, 1, 43'200'000'000'000},
      {"1d", 0, 0, 1, 0},
      {"3d", 0, 0, 3, 0},
      {"1w", 0, 1, 0, 0},
      {"2w", 0, 2, 0, 0},
      {"1mo", 1, 0, 0, 0},
      {"1q", 3, 0, 0, 0},
      {"1y", 12, 0, 0, 0},
      {"5mo", 5, 0, 0, 0},
      {"7mo", 7, 0, 0, 0},
      {"11mo", 11, 0, 0, 0},
      {"25mo", 25, 0, 0, 0},
  };
  uint64_t state = 42;
  auto next = [&](int64_t lo, int64_t hi) {
    // Unsigned arithmetic wraps modulo 2^64, so the overflow is defined. The shift below drops the
    // low bits, which repeat soonest in such a generator, and the remainder keeps the result
    // within lo to hi.
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return lo + static_cast<int64_t>((state >> 31) % static_cast<uint64_t>(hi - lo + 1));
  };
  for (const TimeUnit unit :
       {TimeUnit::Nanoseconds, TimeUnit::Microseconds, TimeUnit::Milliseconds}) {
    const int64_t per_second = units_per_second(unit);
    const int64_t per_day = per_second * 86'400;
    // Days within the nanosecond range (about +-106000 days), negative values and leap days
    // included.
    O64 values = {0, -1, 1, per_day * 11'016 + 5, per_day * 19'782 - 1, -per_day};
    // The fixed values above include day 11016, 2000-02-29, and the last unit of 2024-02-28. The
    // draws end near 8.64e18 ns, which leaves room below the int64 limit of about 9.22e18 for the
    // half step added later.
    for (int i = 0; i < 400; ++i)
      values.push_back(next(-100'000, 100'000) * per_day + next(0, per_day - 1));
    values.push_back(std::nullopt);
    const DatetimeColumn col =
        datetime_column_from_int64(chunked<Int64Type>(values, 100), unit, std::nullopt);
    for (const Step& s : steps) {
      SCOPED_TRACE(s.text + " unit " + std::to_string(int(unit)));
      // The step comes to 0 units here, where reference has no slot to give: 1ns and 1us both drop
      // out in milliseconds.
      if (s.months == 0 && s.weeks == 0 && s.days == 0 &&
          s.nanos / (1'000'000'000 / per_second) == 0)
        continue;
      ASSERT_OK_AND_ASSIGN(DatetimeColumn single, datetime_truncate(col, repeated(s.text, 1)));
      const O64 got = single.physical.to_options();
      for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(got[i], values[i] ? reference(s, *values[i], per_second) : std::nullopt) << i;
      }
      // Round: the truncation of t plus half the nominal length (a month as 28 days).
      ASSERT_OK_AND_ASSIGN(DatetimeColumn rounded, datetime_round(col, repeated(s.text, 1)));
      // With 28 days to a month, half of 1mo is 14 days: January 17 moves to January 31 and rounds
      // to January 1, January 18 moves to February 1 and stays there.
      const int64_t nominal = s.months * 28 * 86'400'000'000'000 +
                              s.weeks * 7 * 86'400'000'000'000 + s.days * 86'400'000'000'000 +
                              s.nanos;
      const int64_t half = nominal / 2 / (1'000'000'000 / per_second);
      const O64 r = rounded.physical.to_options();
      for (size_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(r[i], values[i] ? reference(s, *values[i] + half, per_second) : std::nullopt)
            << i;
      }
      if (s.text == "1d12h") continue;
      ASSERT_OK_AND_ASSIGN(DatetimeColumn rows,
                           datetime_truncate(col, repeated(s.text, values.size())));
      EXPECT_EQ(rows.physical.to_options(), got);
      ASSERT_OK_AND_ASSIGN(DatetimeColumn rows_r,
                           datetime_round(col, repeated(s.text, values.size())));
      EXPECT_EQ(rows_r.physical.to_options(), r);
    }
  }
  // Dates round as they truncate, half a step later, on both paths.
  O32 days = {0, -1, 1, 11'016, 19'782, 19'739, 19'740};
  // Days 19739 and 19740 above are 2024-01-17 and 2024-01-18, the two sides of the 1mo rounding
  // border.
  for (int i = 0; i < 300; ++i) days.push_back(int32_t(next(-1'000'000, 1'000'000)));
  const DateColumn dcol = date_column_from_int32(chunked<Int32Type>(days, 50));
  for (const Step& s : steps) {
    if (s.nanos != 0) continue;
    SCOPED_TRACE("date " + s.text);
    ASSERT_OK_AND_ASSIGN(DateColumn rounded, date_round(dcol, repeated(s.text, 1)));
    ASSERT_OK_AND_ASSIGN(DateColumn rows, date_round(dcol, repeated(s.text, days.size())));
    EXPECT_EQ(rows.physical.to_options(), rounded.physical.to_options());
    // In milliseconds, since half a step may end inside a day: 3d gives a day and a half, so day 1
    // moves to 2.5 and rounds to 0, day 2 moves to 3.5 and rounds to 3.
    const int64_t half_ms = (s.months * 28 + s.weeks * 7 + s.days) * 86'400'000 / 2;
    const O32 r = rounded.physical.to_options();
    for (size_t i = 0; i < days.size(); ++i) {
      // The reference has a value here, as no date is null and no step left is 0. Its slot starts
      // lie on day borders, so the division back to days is exact.
      const int64_t want = arrow::floor_div(
          *reference(s, int64_t(*days[i]) * 86'400'000 + half_ms, 1000), 86'400'000);
      ASSERT_EQ(r[i], want) << i;
    }
  }
}

}  // namespace
}  // namespace vexil
