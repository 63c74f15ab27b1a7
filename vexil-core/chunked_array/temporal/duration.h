/// Calendar durations: steps such as 15m, 2w or 1mo, their text form, the truncation and rounding
/// of one timestamp to such a step, and the small cache of parsed step texts used when every row
/// has its own step.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-error/result.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

/// A step of calendar months, weeks and days beside a fixed part in nanoseconds. The parts are
/// never normalised into one another (7d is not 1w, 24h is not 1d); the counts are non-negative and
/// the direction lives in `negative`. `integer_count` marks the unit "i", a plain count read by no
/// calendar operation.
struct CalendarDuration {
  int64_t months = 0;
  int64_t weeks = 0;
  int64_t days = 0;
  int64_t nanoseconds = 0;
  bool negative = false;
  bool integer_count = false;

  bool is_zero() const { return months == 0 && weeks == 0 && days == 0 && nanoseconds == 0; }
  bool operator==(const CalendarDuration&) const = default;
};

/// The length in nanoseconds with a month counted as 28 days and a week as 7; nothing past 64 bits.
std::optional<int64_t> nominal_length_ns(const CalendarDuration& d);

/// Reads a step text: numbers each followed by a unit (ns, us, ms, s, m, h, d, w, mo, q, y, i), an
/// optional leading minus sign; nothing is trimmed, and the empty text is the zero duration. Errors
/// (InvalidOperation): the minus-sign, leading-integer, unit-expected and unsupported-unit texts,
/// also for text left after the last unit, and "duration string '{}' does not fit in 64 bits" for a
/// count past 64 bits.
Result<CalendarDuration> parse_calendar_duration(std::string_view text);

/// Truncates a timestamp counted in one unit since 1970-01-01 00:00:00 (naive) to the start of its
/// slot: fixed and day steps on a grid from the epoch, weeks from Monday 1970-01-05, months from
/// January of year 0. ComputeErrors: "duration cannot be zero" (also a fixed part shorter than one
/// unit), "duration may not mix month, weeks and nanosecond units", and "invalid or out-of-range
/// datetime" for a slot start outside the calendar or the 64-bit range.
Result<int64_t> truncate_timestamp_ns(const CalendarDuration& d, int64_t t);
Result<int64_t> truncate_timestamp_us(const CalendarDuration& d, int64_t t);
Result<int64_t> truncate_timestamp_ms(const CalendarDuration& d, int64_t t);
/// Truncates t plus half the nominal length (a month is 28 days here): a value exactly halfway goes
/// up. A shifted value past 64 bits is "invalid or out-of-range datetime".
Result<int64_t> round_timestamp_ns(const CalendarDuration& d, int64_t t);
Result<int64_t> round_timestamp_us(const CalendarDuration& d, int64_t t);
Result<int64_t> round_timestamp_ms(const CalendarDuration& d, int64_t t);

using TimestampStepFn = Result<int64_t> (*)(const CalendarDuration&, int64_t);
/// The operations by time unit, indexed by TimeUnit (Nanoseconds, Microseconds, Milliseconds).
inline constexpr std::array<TimestampStepFn, 3> truncate_fn_by_unit = {
    truncate_timestamp_ns, truncate_timestamp_us, truncate_timestamp_ms};
inline constexpr std::array<TimestampStepFn, 3> round_fn_by_unit = {
    round_timestamp_ns, round_timestamp_us, round_timestamp_ms};
inline TimestampStepFn truncate_fn_for(TimeUnit unit) {
  return truncate_fn_by_unit[static_cast<size_t>(unit)];
}
inline TimestampStepFn round_fn_for(TimeUnit unit) {
  return round_fn_by_unit[static_cast<size_t>(unit)];
}

/// Day counts through the millisecond operations; the day of the slot start floors toward negative
/// infinity (day -1 by 5h starts at 1969-12-30 23:00, so day -2).
Result<int32_t> truncate_date_value(const CalendarDuration& d, int32_t day);
Result<int32_t> round_date_value(const CalendarDuration& d, int32_t day);

/// A lossy cache of parsed step texts with a fixed number of slots (a power of two, at least 16). A
/// text lives in one of two slots picked from its seeded hash; a miss parses the text and replaces
/// the less recently used of the two. One per call, used by one thread.
class FixedSlotCache {
 public:
  /// Slots for about `n` keys: the next power of two of max(n, 16); keys from the engine's seeded
  /// hasher.
  explicit FixedSlotCache(size_t n);
  FixedSlotCache(size_t n, HashSeeds seeds);

  /// Returns the cached duration of `text`, parsing and storing it on a miss; a parse error is
  /// returned and nothing is stored. The reference is valid until the next lookup.
  Result<const CalendarDuration*> get_or_parse(std::string_view text);

  size_t slot_count() const { return slots_.size(); }
  /// The two candidate slots and the tag of a text.
  struct Probe {
    size_t i1;
    size_t i2;
    uint32_t tag;
  };
  Probe probe_of(std::string_view text) const;
  /// True when `text` is stored (the stamps are not touched).
  bool contains(std::string_view text) const;
  /// Number of parses run so far (misses that reached the parser).
  size_t parse_count() const { return parses_; }

 private:
  struct Slot {
    std::string key;
    CalendarDuration value;
    uint32_t stamp = 0;
    uint32_t tag = 0;
  };
  bool is_hit(size_t i, uint32_t tag, std::string_view text) const {
    const Slot& s = slots_[i];
    return s.stamp != 0 && s.tag == tag && s.key == text;
  }
  const CalendarDuration& insert(const Probe& p, std::string key, const CalendarDuration& value);

  std::vector<Slot> slots_;
  HashSeeds seeds_;
  uint32_t access_counter_ = 1;
  uint32_t index_shift_ = 60;
  size_t parses_ = 0;
};

}  // namespace vexil
