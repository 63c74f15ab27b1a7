/// Calendar and clock fields of Date and Datetime columns, chunk by chunk: one small integer per row.
#pragma once

#include <cstdint>
#include <string_view>

#include "vexil-core/chunked_array/logical/logical.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// The fields: year (Int32, astronomical numbering), quarter, month, day, hour, minute, second (Int8),
/// nanosecond (Int32), ISO week (Int8, 1 to 53), ISO weekday (Int8, Monday 1 to Sunday 7), ordinal day
/// (Int16, 1 for January 1), ISO week-numbering year (Int32), leap year (Boolean), and century and
/// millennium (Int32, floor((year - 1) / 100) + 1 and floor((year - 1) / 1000) + 1, so year 0 is century 0).
enum class CalendarField : uint8_t {
  Year, Quarter, Month, Day, Hour, Minute, Second, Nanosecond, Week, Weekday, OrdinalDay, IsoYear, IsLeapYear,
  Century, Millennium
};

/// Returns the Int8, Int16, Int32 or Boolean DataType of a field's values.
DataType calendar_field_dtype(CalendarField field);

/// Returns the field of every row, named like the column, one chunk per chunk, nulls kept. Datetimes are
/// read in their zone; the weekday of a date, or of a datetime without a zone or in "UTC", is found
/// from the day number alone. Errors: InvalidOperation "timezone \"{}\" cannot be parsed"; ComputeError
/// "invalid or out-of-range datetime" for a value the calendar cannot read.
Result<Series> date_field(const DateColumn& column, CalendarField field);
Result<Series> datetime_field(const DatetimeColumn& column, CalendarField field);
/// The clock fields (hour, minute, second, nanosecond) of a Time column; a value outside the day is
/// ComputeError "invalid time". A date field: InvalidOperation "`{}` operation not supported for dtype
/// `time`" (the field's name).
Result<Series> time_field(const TimeColumn& column, CalendarField field);
/// The display name of a field's operation ("year", "ordinal_day", "iso_year", ...).
std::string_view calendar_field_name(CalendarField field);

/// Returns the ISO weekday (Monday 1 ... Sunday 7) of a day number since 1970-01-01.
int8_t weekday_of_day_number(int64_t days);
/// Returns the ISO weekday of a timestamp counted in units of which `units_per_day` make a day.
int8_t weekday_of_timestamp(int64_t t, int64_t units_per_day);

}  // namespace vexil
