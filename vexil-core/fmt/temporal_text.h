/// Value texts of dates, times of day, datetimes and durations.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/datatypes/dtype.h"
#include "vexil-error/result.h"

namespace vexil {

/// Appends the proleptic Gregorian date of `days` since 1970-01-01 as 2024-01-31; years outside 0 to 9999
/// carry their sign and fill five characters (+10000-01-01, -0001-12-31). ComputeError "out-of-range date"
/// outside the years -262143 to 262142.
Status format_date(std::string& out, int64_t days);

/// Appends the time of day of `nanoseconds` since midnight as 12:30:00, with a fraction of 3, 6 or 9 digits
/// when there is one (12:30:00.250). ComputeError "invalid time" for a count outside one day.
Status format_time(std::string& out, int64_t nanoseconds);

/// Appends a datetime of `count` units since 1970-01-01 00:00:00 as its date, a blank and its time of day.
/// With a zone, the local reading of the instant follows, a blank and the zone's label (CET, +01:00); a zone
/// text that names no zone shows the stored count and the text in parentheses ("5 (Nowhere/Land)").
/// ComputeError "invalid or out-of-range datetime" for a date the calendar cannot show.
Status format_datetime(std::string& out, int64_t count, TimeUnit unit, std::optional<std::string_view> zone);

/// Appends the compact duration text: each non-zero component with its own sign, blanks between them
/// (1d 2h 3m 4s 500ms, -1m -30s), "0ns", "0µs" or "0ms" for zero.
void duration_to_text(std::string& out, int64_t count, TimeUnit unit);

/// Appends the ISO 8601 duration text: P1DT2H3M4.5S, -PT1M30S for negative counts, PT0S for zero; the
/// fraction of the seconds without its trailing zeros.
void duration_to_iso_text(std::string& out, int64_t count, TimeUnit unit);

}  // namespace vexil
