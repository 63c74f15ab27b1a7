/// Calendar and clock fields of temporal arrays: one integer per element (year, month, ..., ISO week)
/// read from Date32, Date64, Timestamp (in its zone) and, for the clock fields, Time32 and Time64 values.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// The fields: year (Int32, astronomical), month, day, hour, minute, second (Int8), nanosecond (Int32),
/// weekday (Int8, Monday 1 ... Sunday 7), ISO 8601 week (Int8, 1 ... 53), day of the year (Int16, 1 ... 366),
/// ISO 8601 week-numbering year (Int32) and leap year (Boolean).
enum class TemporalField : uint8_t {
  Year, Month, Day, Hour, Minute, Second, Nanosecond, Weekday, IsoWeek, OrdinalDay, IsoYear, IsLeapYear
};

/// Returns the field of every element of `array` as an Int32, Int16, Int8 or Boolean array of the same length, sharing
/// the input's validity. A Timestamp with a zone is read in that zone (resolved once per call). Errors:
/// InvalidOperation "timezone \"{}\" cannot be parsed" for an unknown zone; InvalidOperation "not
/// implemented" for a date field of a time array or a non-temporal array; ComputeError "invalid or
/// out-of-range datetime" / "invalid time" for a valid element without a calendar reading (a null slot
/// gives 0 whatever it stores).
Result<ArrayRef> extract_temporal_field(const Array& array, TemporalField field);

inline Result<ArrayRef> extract_year(const Array& a) { return extract_temporal_field(a, TemporalField::Year); }
inline Result<ArrayRef> extract_month(const Array& a) { return extract_temporal_field(a, TemporalField::Month); }
inline Result<ArrayRef> extract_day(const Array& a) { return extract_temporal_field(a, TemporalField::Day); }
inline Result<ArrayRef> extract_hour(const Array& a) { return extract_temporal_field(a, TemporalField::Hour); }
inline Result<ArrayRef> extract_minute(const Array& a) { return extract_temporal_field(a, TemporalField::Minute); }
inline Result<ArrayRef> extract_second(const Array& a) { return extract_temporal_field(a, TemporalField::Second); }
inline Result<ArrayRef> extract_nanosecond(const Array& a) {
  return extract_temporal_field(a, TemporalField::Nanosecond);
}
inline Result<ArrayRef> extract_weekday(const Array& a) { return extract_temporal_field(a, TemporalField::Weekday); }
inline Result<ArrayRef> extract_iso_week(const Array& a) { return extract_temporal_field(a, TemporalField::IsoWeek); }

}  // namespace vexil::arrow
