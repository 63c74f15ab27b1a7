/// Calendar readings of stored temporal integers: day counts, epoch values split into date and time of day,
/// times of day, and the time-zone texts of Timestamp types (fixed offsets and database zones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"

namespace date {
class time_zone;
}  // namespace date

namespace vexil::arrow {

inline constexpr int64_t kSecondsPerDay = 86'400;
inline constexpr int64_t kNanosPerSecond = 1'000'000'000;
inline constexpr int64_t kNanosPerDay = kSecondsPerDay * kNanosPerSecond;
/// Day counts (since 1970-01-01) of the first and last day calendar values support: -262143-01-01 and
/// 262142-12-31.
inline constexpr int64_t kMinCalendarDay = -96'465'292;
inline constexpr int64_t kMaxCalendarDay = 95'026'236;

/// Returns the quotient rounded toward negative infinity (`b` > 0).
constexpr int64_t floor_div(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
/// Returns the remainder of `floor_div`, in [0, b).
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

/// Returns the counts per second of an Arrow unit (Second 1 ... Nanosecond 1e9).
int64_t units_per_second(TimeUnit unit);

/// A day of the proleptic Gregorian calendar (astronomical years: year 0 exists).
struct CivilDate {
  int64_t year = 1970;
  uint32_t month = 1;
  uint32_t day = 1;
  bool operator==(const CivilDate&) const = default;
};

/// Returns the civil date of a day count; valid for every count (the caller checks the supported range).
CivilDate civil_from_days(int64_t days);
/// Returns the day count of a civil date (month 1-12, day 1-31 not checked here).
int64_t days_from_civil(int64_t year, uint32_t month, uint32_t day);
/// Returns the days of `month` in `year`.
uint32_t days_in_month(int64_t year, uint32_t month);
/// Returns the day count of a valid date within the supported days, else nothing (2023-02-29 is none).
std::optional<int64_t> checked_days_from_civil(int64_t year, uint32_t month, uint32_t day);
/// Returns true for a Gregorian leap year (astronomical numbering: 0, -4 and -400 are leap years, -100 is not).
constexpr bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }
/// Returns the ISO weekday of a day count: Monday 1 ... Sunday 7 (1970-01-01 was a Thursday).
constexpr int64_t iso_weekday_of_days(int64_t days) { return floor_mod(days + 3, 7) + 1; }
/// Returns (ISO week-numbering year, ISO week 1-53) of a day count: a week belongs to the year of its Thursday.
std::pair<int64_t, int64_t> iso_week_of(int64_t days);

/// A stored epoch value split into a day count, the second of that day and its nanoseconds (all >= 0 but the
/// day). Negative values split toward negative infinity: -1 ms is day -1, 23:59:59.999.
struct EpochSplit {
  int64_t days = 0;
  int64_t second_of_day = 0;
  int64_t nanos = 0;
};

/// Splits `value` counted in `unit` since 1970-01-01 00:00:00; nothing when the day lies outside the
/// supported years ("invalid or out-of-range datetime" for callers that report it).
std::optional<EpochSplit> split_epoch_value(int64_t value, TimeUnit unit);
/// Returns the count of milliseconds, microseconds or nanoseconds since 1970-01-01 00:00:00 of the date-time
/// `days` after the epoch at `second_of_day` and `nanos` (0 to 1 999 999 999, a leap second included); the
/// fraction is cut to the unit. Nothing when the count does not fit 64 bits.
std::optional<int64_t> datetime_to_timestamp_ms(int64_t days, int64_t second_of_day, int64_t nanos);
std::optional<int64_t> datetime_to_timestamp_us(int64_t days, int64_t second_of_day, int64_t nanos);
std::optional<int64_t> datetime_to_timestamp_ns(int64_t days, int64_t second_of_day, int64_t nanos);

/// Returns (second of day, nanosecond) of a time-of-day value, nothing outside one day ("invalid time").
std::optional<std::pair<int64_t, int64_t>> time_of_day_from_value(int64_t value, TimeUnit unit);

/// A time zone: a fixed offset east of UTC in seconds, or a zone of the system's time-zone database.
struct ZoneSpec {
  int32_t fixed_offset = 0;
  /// Non-null for a database zone (owned by the database, alive for the process).
  const date::time_zone* zone = nullptr;
};

/// Reads "UTC" or [+|-]hours:minutes (a third piece after a second ':' is ignored) as seconds east of UTC; a
/// leading '-' negates the whole offset. InvalidOperation "timezone offset must be of the form [-]00:00" for
/// other texts, and "timezone offset {} is out of bounds" for a day or more either way.
Result<int32_t> parse_fixed_offset(std::string_view text);
/// Looks `text` up in the system time-zone database (exact match). InvalidOperation
/// "timezone \"{}\" cannot be parsed" when no zone has that name.
Result<const date::time_zone*> parse_named_time_zone(std::string_view text);
/// Reads a zone text as a fixed offset first, then as a database name; fails with the name's error (an
/// out-of-bounds fixed offset keeps its own error).
Result<ZoneSpec> resolve_zone_text(std::string_view text);
/// Returns the offset in seconds east of UTC that `zone` has at the UTC instant `utc_seconds`.
int64_t zone_offset_at(const ZoneSpec& zone, int64_t utc_seconds);
/// Splits `value` as `split_epoch_value` does and, with a zone, moves the reading by the zone's offset at that
/// instant; `utc_seconds`, when given, receives the instant's seconds since the epoch in UTC. Nothing when the
/// UTC day lies outside the supported years (the local day may then lie one day beyond them).
std::optional<EpochSplit> local_epoch_split(int64_t value, TimeUnit unit, const ZoneSpec* zone,
                                            int64_t* utc_seconds = nullptr);
/// The UTC seconds at which a local wall-clock second occurs in a zone: none in the gap of a daylight-saving
/// change, one, or two (earlier first) when the clock is set back over it.
struct LocalInstants {
  int count = 0;
  int64_t earlier = 0;
  int64_t later = 0;
};
LocalInstants local_to_utc_seconds(const ZoneSpec& zone, int64_t local_seconds);
/// Appends the label of `zone` at the UTC instant `utc_seconds`: a fixed offset as +HH:MM ("UTC" is +00:00); a
/// database zone as the abbreviation of its period (CET), or, when the period has none, its offset as +HH or
/// +HHMM.
void append_zone_label(std::string& out, const ZoneSpec& zone, int64_t utc_seconds);
/// Appends an offset in seconds east of UTC as +HH:MM.
void append_offset_hh_mm(std::string& out, int64_t offset_seconds);

}  // namespace vexil::arrow
