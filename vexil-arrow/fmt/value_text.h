/// The value text of one element of a primitive array, chosen once per array by its logical type:
/// numbers, dates, times of day, timestamps (in UTC, at an offset or in a zone), durations, year-month
/// intervals and decimals.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Writes the text of element i (a valid one: the writer never tests for null) to the end of a text. Borrows
/// its array, which must outlive it. A value without a calendar reading is an error: ComputeError
/// "out-of-range date" (Date32), "invalid or out-of-range datetime" (Date64, Timestamp), "invalid time".
using ValueWriter = std::function<Status(std::string& out, size_t i)>;

/// Builds the writer of a primitive array (Extension types are looked through); a zone text is resolved here,
/// once. InvalidOperation "no value text for {}" for a type without one (Float16, Interval(DayTime),
/// Interval(MonthDayNano), Decimal256, Time32/Time64 of a unit they cannot hold, non-primitive arrays).
Result<ValueWriter> primitive_value_writer_for(const Array& array);

/// Appends a timestamp of `value` units: its date and time of day (the fraction as the value needs, 3, 6 or 9
/// digits); with a zone, the local reading, a blank and the zone's label (+05:30, CET). ComputeError "invalid
/// or out-of-range datetime" for a date the calendar cannot show.
Status write_timestamp_text(std::string& out, int64_t value, TimeUnit unit, const ZoneSpec* zone);

}  // namespace vexil::arrow
