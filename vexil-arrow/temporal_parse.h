/// Text to dates, times and datetimes: the accepted shapes (patterns and their format families), inference of
/// a text's pattern, the general format-driven parser, the fixed-width fast path of ISO texts, and the
/// per-column parser that keeps the format that last matched.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// The six accepted shapes of temporal texts.
enum class TemporalPattern : uint8_t { DateDMY, DateYMD, DatetimeYMD, DatetimeDMY, DatetimeYMDZ, Time };

/// Returns "DateDMY", "DateYMD", "DatetimeYMD", "DatetimeDMY", "DatetimeYMDZ" or "Time".
std::string_view temporal_pattern_name(TemporalPattern p);

/// A parsed text: the day count (dates and datetimes), nanoseconds of the day, and for offset forms the
/// offset in seconds east of UTC (already folded into `days` and `nanos_of_day`, which are in UTC).
struct ParsedTemporal {
  int64_t days = 0;
  int64_t nanos_of_day = 0;
};

/// Returns the formats of a pattern's family, in the order they are tried: the date families for Date
/// targets and the datetime families (with a time of day, dates alone as midnight last) for Datetime ones.
std::span<const std::string_view> temporal_formats(TemporalPattern p, bool datetime_target);

/// Parses the whole of `text` by `format` (%Y %m %d %H %M %S, %T, %3f %6f %9f, %.f, %#z and literal
/// bytes); nothing when the text does not match or names no calendar day (2023-02-29, 2024-13-01).
std::optional<ParsedTemporal> parse_with_format(std::string_view text, std::string_view format);

/// Returns the pattern of the first family that parses `text`, tried as dates (year first, then day first),
/// times of day and datetimes (year first, day first, with offset); nothing when none does.
std::optional<TemporalPattern> infer_temporal_pattern(std::string_view text);

/// Parses the ISO fixed-width forms YYYY-MM-DD and YYYY-MM-DD[T ]HH:MM[:SS[.f...]] without a format
/// walk; nothing for any other text. Every text it accepts, `parse_with_format` accepts with the same
/// result under the family of DateYMD/DatetimeYMD.
std::optional<ParsedTemporal> parse_iso_fixed_width(std::string_view text);

/// The parsing state of one column: the pattern, the target, and the format that matched last (tried first).
/// Not thread-safe; one per column buffer or per array.
class TemporalParser {
 public:
  /// Builds a parser for `pattern` into Date values (`datetime_target` false) or Datetime values. ComputeError
  /// "could not convert pattern" for a datetime or time pattern with a Date target.
  static Result<TemporalParser> make(TemporalPattern pattern, bool datetime_target);

  /// Parses one text: the fast path for year-first patterns, then the last matched format, then the family.
  std::optional<ParsedTemporal> parse(std::string_view text);
  TemporalPattern pattern() const { return pattern_; }

 private:
  TemporalParser(TemporalPattern p, bool dt) : pattern_(p), datetime_(dt) {}
  TemporalPattern pattern_;
  bool datetime_;
  size_t last_ = 0;
};

/// Returns the count of `unit` since the epoch of a parsed value; nothing when it overflows 64 bits.
std::optional<int64_t> parsed_to_epoch(const ParsedTemporal& v, TimeUnit unit);

}  // namespace vexil::arrow
