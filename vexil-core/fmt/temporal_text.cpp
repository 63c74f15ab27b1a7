/// Calendar, clock and duration texts.
#include "vexil-core/fmt/temporal_text.h"

#include <fmt/format.h>

#include "vexil-arrow/fmt/temporal_digits.h"
#include "vexil-arrow/fmt/value_text.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-arrow/fmt/number_text.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// Appends dates, times of day, datetimes and durations, given as integer counts, to the caller's
// string. The calendar writers return a Status: date and time check their own range before they
// append, while a datetime resolves its zone text first and then hands the count to the Arrow
// timestamp writer. The two duration writers return nothing; they split the count by repeated
// division, with units_per_second as the scale that lets one set of divisors serve every time
// unit.
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;


// Seconds of the day and a non-negative nanosecond part, fraction in 3, 6 or 9 digits.
void write_clock(std::string& out, int64_t seconds, int64_t nanos) {
  // The digit writer returns the end of what it wrote, so the pointer difference is the text's
  // length.
  char buf[arrow::kMaxDatetimeTextLen];
  out.append(buf, static_cast<size_t>(arrow::write_clock_digits(buf, seconds, nanos) - buf));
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

Status format_date(std::string& out, int64_t days) {
  VEXIL_ENSURE(days >= arrow::kMinCalendarDay && days <= arrow::kMaxCalendarDay, ComputeError, "out-of-range date");
  char buf[arrow::kMaxDatetimeTextLen];
  out.append(buf, static_cast<size_t>(arrow::write_date_digits(buf, days) - buf));
  return {};
}

Status format_time(std::string& out, int64_t nanoseconds) {
  const int64_t seconds = nanoseconds / kNanosPerSecond;
  const int64_t nanos = nanoseconds % kNanosPerSecond;
  // Division truncates toward zero, so -1 ns gives 0 seconds and -1 nanos; testing seconds alone
  // would let it through. A count of 86400 seconds is already the next day and fails.
  VEXIL_ENSURE(nanos >= 0 && seconds >= 0 && seconds < kSecondsPerDay, ComputeError, "invalid time");
  write_clock(out, seconds, nanos);
  return {};
}

Status format_datetime(std::string& out, int64_t count, TimeUnit unit, std::optional<std::string_view> zone) {
  std::optional<arrow::ZoneSpec> spec;
  if (zone) {
    Result<arrow::ZoneSpec> resolved = arrow::resolve_zone_text(*zone);
    if (!resolved) {
      // A zone the database does not know: the stored count and the zone text stand for the value.
      out += fmt::format("{} ({})", count, *zone);
      return {};
    }
    spec = *resolved;
  }
  return arrow::write_timestamp_text(out, count, time_unit_to_arrow(unit), spec ? &*spec : nullptr);
}

void duration_to_text(std::string& out, int64_t count, TimeUnit unit) {
  static constexpr std::string_view kSubUnit[] = {"ns", "\u00b5s", "ms"};
  const int64_t v = count;
  if (v == 0) {
    out += '0';
    // The unit's enum value is the index, so the order of kSubUnit must match that of TimeUnit.
    out += kSubUnit[static_cast<size_t>(unit)];
    return;
  }
  const int64_t second = units_per_second(unit);
  const int64_t sizes[] = {kSecondsPerDay * second, 3600 * second, 60 * second, second};
  const char letters[] = {'d', 'h', 'm', 's'};
  for (size_t k = 0; k < 4; ++k) {
    // The remainder by the next larger size, divided by this size, isolates one component and
    // keeps the count's sign. For -90000 ms, minutes are -90000 % 3600000 / 60000 = -1 and seconds
    // are -90000 % 60000 / 1000 = -30, giving "-1m -30s".
    const int64_t part = k == 0 ? v / sizes[0] : v % sizes[k - 1] / sizes[k];
    if (part == 0) continue;
    write_i64_text(out, part);
    out += letters[k];
    // A blank goes in only when something smaller is still to come, so exactly one hour ends as
    // "1h".
    if (v % sizes[k] != 0) out += ' ';
  }
  const int64_t r = v % second;
  if (r == 0) return;
  // The part below a second is one number in the largest unit that holds it exactly: 2000000 ns
  // gives 2ms, but 1500000 ns gives 1500µs.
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

void duration_to_iso_text(std::string& out, int64_t count, TimeUnit unit) {
  if (count == 0) {
    out += "PT0S";
    return;
  }
  // The magnitude as unsigned, so the most negative count keeps its digits.
  const uint64_t v = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  out += count < 0 ? "-P" : "P";
  const auto second = static_cast<uint64_t>(units_per_second(unit));
  const uint64_t minute = 60 * second, hour = 60 * minute, day = 24 * hour;
  if (const uint64_t d = v / day; d != 0) {
    write_u64_text(out, d);
    out += 'D';
  }
  out += 'T';
  const size_t after_t = out.size();
  if (const uint64_t h = v % day / hour; h != 0) {
    write_u64_text(out, h);
    out += 'H';
  }
  if (const uint64_t m = v % hour / minute; m != 0) {
    write_u64_text(out, m);
    out += 'M';
  }
  const uint64_t s = v % minute / second, f = v % second;
  if (s != 0 || f != 0) {
    // Zero seconds are still written when there is a fraction: 1 ms becomes "PT0.001S".
    write_u64_text(out, s);
    if (f != 0) {
      const int digits = unit == TimeUnit::Milliseconds ? 3 : unit == TimeUnit::Microseconds ? 6 : 9;
      char buf[9];
      // Padding to the unit's full width keeps the leading zeros: 50 ms is "050", trimmed to "05".
      // As f is not zero, trimming stops before the digits run out.
      arrow::detail::write_padded(buf, f, digits);
      int keep = digits;
      while (keep > 0 && buf[keep - 1] == '0') --keep;
      out += '.';
      out.append(buf, static_cast<size_t>(keep));
    }
    out += 'S';
  }
  // Whole days leave nothing after the "T", which is then dropped: 86400 seconds give "P1D".
  if (out.size() == after_t) out.pop_back();
}

}  // namespace vexil
