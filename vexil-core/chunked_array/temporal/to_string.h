/// Temporal columns as text: the default format of each type and unit, strftime-style texts of Date,
/// Datetime and Time columns, and the two text forms of Duration columns.
#pragma once

#include <string>
#include <string_view>

#include "vexil-core/chunked_array/logical/logical.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Resolves a `to_string` format text for a column of `dtype`: "iso" and "iso:strict" (a blank or a
/// "T" between date and time) become the type's default ("%F"; "%T%.f"; "%F %T%.3f", "%.6f" or
/// "%.9f" by unit, "%:z" after it with a zone); any other text is itself. "vexil" on a type other than
/// Duration: InvalidOperation "'vexil' is not a valid `to_string` format for {} dtype expressions".
/// "iso" asked of a non-temporal type is a misuse of the caller (panic).
Result<std::string> get_strftime_format(std::string_view fmt, const DataType& dtype);

/// Returns the text of every date under `fmt` ("iso" and "iso:strict" mean "%F"), nulls kept, one
/// String chunk per chunk, named like the column. ComputeError "cannot format Date with format '{}'"
/// when the format cannot write a date (a clock or zone directive, an unknown directive), and
/// "out-of-range date" for a day the calendar cannot show.
Result<StringColumn> date_to_string(const DateColumn& column, std::string_view fmt);

/// Returns the text of every datetime under `fmt` resolved by `get_strftime_format`. A column without a
/// zone prints its wall-clock readings and has no offset: ComputeError "cannot format timezone-naive
/// Datetime with format '{}'" for a format that needs one (or cannot be written). A column with a zone
/// prints local readings with the zone's offset and label; an unknown zone is InvalidOperation
/// "timezone \"{}\" cannot be parsed". "invalid or out-of-range datetime" for an instant the calendar
/// cannot show.
Result<StringColumn> datetime_to_string(const DatetimeColumn& column, std::string_view fmt);

/// Returns the text of every time of day under `fmt` ("iso" and "iso:strict" mean "%T%.9f").
/// ComputeError "cannot format Time with format '{}'" for a format with date or zone directives, and
/// "invalid time" for a value outside the day.
Result<StringColumn> time_to_string(const TimeColumn& column, std::string_view fmt);

/// Returns the ISO 8601 text ("iso", "iso:strict": P1DT2H3M4.5S) or the compact text ("vexil": 1d 2h
/// 3m 4s 500ms) of every duration. Any other format: InvalidOperation "format {} not supported for
/// Duration type (expected one of 'iso' or 'vexil')" with the format quoted.
Result<StringColumn> duration_to_string(const DurationColumn& column, std::string_view fmt);

/// The `to_string` of a temporal Series: Date, Datetime and Time resolve `fmt` first, Durations take it
/// as given. Other types: InvalidOperation "`to_string` operation not supported for dtype `{}`".
Result<Series> temporal_to_string(const Series& s, std::string_view fmt);

}  // namespace vexil
