/// Calendar, clock and duration texts.
#include "vexil-core/fmt/temporal_text.h"

#include <fmt/format.h>

#include "vexil-core/datatypes/number_text.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Day counts whose years stay within -262143 to 262142.
constexpr int64_t kMinDay = -96'465'658;
constexpr int64_t kMaxDay = 95'026'601;

int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Seconds of the day and a non-negative nanosecond part, fraction in 3, 6 or 9 digits.
void write_clock(std::string& out, int64_t seconds, int64_t nanos) {
  out += fmt::format("{:02}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
  if (nanos == 0) return;
  if (nanos % 1'000'000 == 0) {
    out += fmt::format(".{:03}", nanos / 1'000'000);
  } else if (nanos % 1000 == 0) {
    out += fmt::format(".{:06}", nanos / 1000);
  } else {
    out += fmt::format(".{:09}", nanos);
  }
}

int64_t units_per_second(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Nanoseconds: return kNanosPerSecond;
    case TimeUnit::Microseconds: return 1'000'000;
    case TimeUnit::Milliseconds: return 1000;
  }
  return 1000;
}

}  // namespace

// Civil date of a day count by era arithmetic over 400-year cycles, valid for every count in the range above.
Status format_date(std::string& out, int64_t days) {
  VEXIL_ENSURE(days >= kMinDay && days <= kMaxDay, ComputeError, "out-of-range date");
  const int64_t z = days + 719'468;
  const int64_t era = floor_div(z, 146'097);
  const int64_t doe = z - era * 146'097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year >= 0 && year <= 9999) {
    out += fmt::format("{:04}-{:02}-{:02}", year, month, day);
  } else {
    out += fmt::format("{:+05}-{:02}-{:02}", year, month, day);
  }
  return {};
}

Status format_time(std::string& out, int64_t nanoseconds) {
  const int64_t seconds = nanoseconds / kNanosPerSecond;
  const int64_t nanos = nanoseconds % kNanosPerSecond;
  VEXIL_ENSURE(nanos >= 0 && seconds >= 0 && seconds < kSecondsPerDay, ComputeError, "invalid time");
  write_clock(out, seconds, nanos);
  return {};
}

Status format_datetime(std::string& out, int64_t count, TimeUnit unit, std::optional<std::string_view> zone) {
  const int64_t per_second = units_per_second(unit);
  const int64_t seconds = floor_div(count, per_second);
  const int64_t nanos = (count - seconds * per_second) * (kNanosPerSecond / per_second);
  const int64_t days = floor_div(seconds, kSecondsPerDay);
  VEXIL_ENSURE(days >= kMinDay && days <= kMaxDay, ComputeError, "invalid or out-of-range datetime");
  VEXIL_ENSURE(!zone.has_value(), ComputeError, "activate 'timezones' feature");
  VEXIL_TRY(format_date(out, days));
  out += ' ';
  write_clock(out, seconds - days * kSecondsPerDay, nanos);
  return {};
}

void duration_to_text(std::string& out, int64_t count, TimeUnit unit) {
  static constexpr std::string_view kSubUnit[] = {"ns", "\u00b5s", "ms"};
  const int64_t v = count;
  if (v == 0) {
    out += '0';
    out += kSubUnit[static_cast<size_t>(unit)];
    return;
  }
  const int64_t second = units_per_second(unit);
  const int64_t sizes[] = {kSecondsPerDay * second, 3600 * second, 60 * second, second};
  const char letters[] = {'d', 'h', 'm', 's'};
  for (size_t k = 0; k < 4; ++k) {
    const int64_t part = k == 0 ? v / sizes[0] : v % sizes[k - 1] / sizes[k];
    if (part == 0) continue;
    write_i64_text(out, part);
    out += letters[k];
    if (v % sizes[k] != 0) out += ' ';
  }
  const int64_t r = v % second;
  if (r == 0) return;
  if (unit == TimeUnit::Nanoseconds && r % 1'000'000 == 0) {
    write_i64_text(out, r / 1'000'000);
    out += "ms";
  } else if (unit != TimeUnit::Milliseconds && r % 1000 == 0) {
    write_i64_text(out, r / 1000);
    out += unit == TimeUnit::Nanoseconds ? kSubUnit[1] : kSubUnit[2];
  } else {
    write_i64_text(out, r);
    out += kSubUnit[static_cast<size_t>(unit)];
  }
}

}  // namespace vexil
