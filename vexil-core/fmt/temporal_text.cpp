/// Calendar, clock and duration texts.
#include "vexil-core/fmt/temporal_text.h"

#include <fmt/format.h>

#include "vexil-arrow/fmt/temporal_digits.h"
#include "vexil-arrow/fmt/value_text.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/number_text.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kSecondsPerDay = 86'400;
// Day counts whose years stay within -262143 to 262142.
constexpr int64_t kMinDay = -96'465'658;
constexpr int64_t kMaxDay = 95'026'601;


// Seconds of the day and a non-negative nanosecond part, fraction in 3, 6 or 9 digits.
void write_clock(std::string& out, int64_t seconds, int64_t nanos) {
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
  VEXIL_ENSURE(days >= kMinDay && days <= kMaxDay, ComputeError, "out-of-range date");
  char buf[arrow::kMaxDatetimeTextLen];
  out.append(buf, static_cast<size_t>(arrow::write_date_digits(buf, days) - buf));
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

Status format_datetime_iso(std::string& out, int64_t count, TimeUnit unit, const arrow::ZoneSpec* zone) {
  int64_t utc = 0;
  const std::optional<arrow::EpochSplit> local =
      arrow::local_epoch_split(count, time_unit_to_arrow(unit), zone, &utc);
  VEXIL_ENSURE(local.has_value(), ComputeError, "invalid or out-of-range datetime");
  char buf[arrow::kMaxDatetimeTextLen];
  char* p = write_datetime_iso_digits(buf, *local, unit);
  if (zone != nullptr) p = arrow::write_offset_digits(p, arrow::zone_offset_at(*zone, utc));
  out.append(buf, static_cast<size_t>(p - buf));
  return {};
}

char* write_datetime_iso_digits(char* p, const arrow::EpochSplit& local, TimeUnit unit) {
  p = arrow::write_date_digits(p, local.days);
  *p++ = ' ';
  p = arrow::write_hms_digits(p, local.second_of_day);
  const int digits = unit == TimeUnit::Milliseconds ? 3 : unit == TimeUnit::Microseconds ? 6 : 9;
  return arrow::write_fraction_digits(p, local.nanos, digits);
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
