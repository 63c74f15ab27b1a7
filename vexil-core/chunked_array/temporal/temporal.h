/// Operations shared by every use of temporal columns: value access, the cast matrix between temporal and
/// numeric types, time-unit changes, Duration totals and the clock fields of times of day.
#pragma once

#include <cstdint>

#include "vexil-core/chunked_array/logical/logical.h"
#include "vexil-core/series/series_impl.h"

namespace vexil {

/// Returns the units of `unit` in one day, hour, minute and second, and the nanoseconds of one unit.
int64_t units_per_hour(TimeUnit unit);
int64_t units_per_minute(TimeUnit unit);
int64_t units_per_second(TimeUnit unit);
int64_t nanoseconds_per_unit(TimeUnit unit);

/// Maps every value of `column` by `f` (returning an optional), chunk by chunk; a slot without a result
/// becomes null. Validity is shared when every value maps. The result is named like `column`, of O's type.
template <NumericTag O, NumericTag I, class F>
ChunkedColumn<O> map_column_values(const ChunkedColumn<I>& column, F&& f);

/// The casts of the temporal columns. Numeric targets cast the physical integers; the temporal pairs convert
/// as their units require, coarser units rounding toward negative infinity for instants (Date, Datetime,
/// Time) and toward zero for Durations; a value that overflows the target becomes null, never a wrapped
/// number. Other targets: InvalidOperation "casting from {} to {} not supported" (Debug texts); Time to
/// Datetime adds "; consider using `dt.combine`". String targets: dates as "%Y-%m-%d", datetimes in their
/// "iso" form, times of day as "%T"; a Duration has no String cast.
Result<Series> date_cast(const DateColumn& column, const DataType& target, CastMode mode);
Result<Series> datetime_cast(const DatetimeColumn& column, const DataType& target, CastMode mode);
Result<Series> duration_cast(const DurationColumn& column, const DataType& target, CastMode mode);
Result<Series> time_cast(const TimeColumn& column, const DataType& target, CastMode mode);

/// Returns the values converted to `unit` (Datetime: floor toward negative infinity; Duration: toward zero;
/// an overflowing multiplication gives null), the zone kept.
DatetimeColumn datetime_cast_time_unit(const DatetimeColumn& column, TimeUnit unit);
DurationColumn duration_cast_time_unit(const DurationColumn& column, TimeUnit unit);
/// Relabels the unit in place; the values are not touched.
void datetime_with_time_unit(DatetimeColumn& column, TimeUnit unit);
void duration_with_time_unit(DurationColumn& column, TimeUnit unit);

/// The whole-unit totals of a Duration column, truncated toward zero (multiplications give null on
/// overflow): Int64 columns named like the input.
enum class DurationTotal : uint8_t { Days, Hours, Minutes, Seconds, Milliseconds, Microseconds, Nanoseconds };
Int64Column duration_total(const DurationColumn& column, DurationTotal total);

/// The clock fields of a Time column (Int8 hour, minute, second; Int32 nanosecond). Values outside the day
/// give null.
enum class ClockField : uint8_t { Hour, Minute, Second, Nanosecond };
Series time_clock_field(const TimeColumn& column, ClockField field);

}  // namespace vexil

#include "vexil-core/chunked_array/temporal/temporal_inl.h"
