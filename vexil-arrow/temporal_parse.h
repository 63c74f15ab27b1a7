/// Text to dates, times and datetimes: the accepted shapes (patterns and their format families), inference of
/// a text's pattern, the general format-driven parser, the fixed-width fast path, and the per-column parser
/// that keeps the format that last matched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// The six accepted shapes of temporal texts.
enum class TemporalPattern : uint8_t { DateDMY, DateYMD, DatetimeYMD, DatetimeDMY, DatetimeYMDZ, Time };

/// What a parser yields: day counts, datetimes (a day and a time of day, in UTC for texts with an offset),
/// or times of day.
enum class TemporalTarget : uint8_t { Date, Datetime, Time };

/// Returns "DateDMY", "DateYMD", "DatetimeYMD", "DatetimeDMY", "DatetimeYMDZ" or "Time".
std::string_view temporal_pattern_name(TemporalPattern p);

/// A parsed text: the day count (0 for a time of day) and the nanoseconds of the day; an offset in the text
/// is already folded in (both are then in UTC).
struct ParsedTemporal {
  int64_t days = 0;
  int64_t nanos_of_day = 0;
  bool operator==(const ParsedTemporal&) const = default;
};

/// Returns the formats of a pattern's family for a target, in the order they are tried: the three date
/// formats (Date), the 63, 64 or 61 datetime formats (Datetime; dates alone read as midnight), the four time
/// formats (Time, and Time patterns for any target). Empty when the target cannot take the pattern.
std::span<const std::string_view> temporal_formats(TemporalPattern p, TemporalTarget target);

/// Parses the whole of `text` by `format`: %Y (4 to 6 digits, optional sign), %m %d %H %M %S (1 or 2
/// digits), %T, %3f %6f %9f, %.f %.3f %.6f %.9f, %#z (Z, +HH, +HHMM, +HH:MM), %+ (an ISO date, "T" or a
/// blank, a time with an optional fraction and an offset) and literal bytes. Nothing when the text does
/// not match or names no calendar day or clock time (2023-02-29, 2024-13-01, 24:00).
std::optional<ParsedTemporal> parse_with_format(std::string_view text, std::string_view format);

/// Returns the pattern of a text: dates (day first, then year first), then times of day, then datetimes
/// (day first, year first, year first with an offset); nothing when no format of any family parses it.
std::optional<TemporalPattern> infer_temporal_pattern(std::string_view text);

/// Returns false when `text` cannot be a datetime of the pattern's family by its shape (digit runs,
/// separators, a month from 1 to 12), so the family need not be walked; true for date and time patterns.
bool pattern_is_plausible(TemporalPattern p, std::string_view text);

/// Returns the byte width of a format of fixed-width fields ("%Y-%m-%d" is 10); counting stops at a fraction
/// field (%3f, %6f, %9f), which ends the width. Nothing for a format with a field of varying width (%T,
/// %.f, %#z, %+).
std::optional<uint16_t> fixed_format_width(std::string_view format);

/// Parses a text of exactly `width` bytes (a leading "-" before a year-first format not counted) by a
/// fixed-width format, every field its full width of ASCII digits; what it accepts, `parse_with_format`
/// accepts with the same result.
std::optional<ParsedTemporal> parse_fixed_format(std::string_view text, std::string_view format, uint16_t width);

namespace detail {

/// A fixed-width format laid out once: every literal byte and digit field at its position in the text.
struct FixedLayout {
  struct Step {
    uint8_t kind = 0;
    uint8_t at = 0;
    char literal = 0;
  };
  Step steps[40];
  uint8_t n = 0;
  uint16_t width = 0;
  bool valid = false;
  bool year_first = false;  // a leading "-" is then the year's sign
  // The ISO shape YYYY-MM-DD[?HH:MM[:SS[.f]]] (one separator byte), read by straight-line code.
  bool iso = false;
  char separator = 0;
};

/// Lays `format` out; invalid for a format with a field of varying width or wider than a layout holds.
FixedLayout lay_out_fixed_format(std::string_view format);
/// Parses `text` by a layout (its width, a leading "-" of a year-first format not counted).
std::optional<ParsedTemporal> parse_fixed_layout(std::string_view text, const FixedLayout& layout);

}  // namespace detail

/// The parsing state of one column: the pattern, the target, the format that matched last (tried first)
/// and the fixed width of that format once known. Not thread-safe; one per column buffer or per array.
class TemporalParser {
 public:
  /// Builds a parser for `pattern`. ComputeError "could not convert pattern" for a Date target and a
  /// pattern that is not a date, or a Time target and a pattern that is not a time of day. A Datetime
  /// parser of the Time pattern parses nothing.
  static Result<TemporalParser> make(TemporalPattern pattern, TemporalTarget target);

  /// The fast path: the latest format, then the family, by `parse_fixed_format` at the width of the first
  /// format measured; a match becomes the latest format.
  std::optional<ParsedTemporal> parse_fast(std::string_view text);
  /// The general path: the latest format, then (when the text is plausible) the family from its start;
  /// a match becomes the latest format.
  std::optional<ParsedTemporal> parse(std::string_view text);

  TemporalPattern pattern() const { return pattern_; }
  TemporalTarget target() const { return target_; }

 private:
  TemporalParser(TemporalPattern p, TemporalTarget t);
  TemporalPattern pattern_;
  TemporalTarget target_;
  std::span<const std::string_view> formats_;
  size_t latest_ = 0;
  uint16_t width_ = 0;
  detail::FixedLayout layout_;  // of the latest format, once `width_` is known
};

/// Returns the count of `unit` since the epoch of a parsed value; nothing when it overflows 64 bits.
std::optional<int64_t> parsed_to_epoch(const ParsedTemporal& v, TimeUnit unit);

}  // namespace vexil::arrow
