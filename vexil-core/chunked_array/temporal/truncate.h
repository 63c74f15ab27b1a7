/// Truncate and round of Date and Datetime columns to calendar steps given as texts (15m, 1d, 2w,
/// 1mo, 1q): one text for the column or one per row.
#pragma once

#include "vexil-core/chunked_array/logical/logical.h"
#include "vexil-core/chunked_array/temporal/duration.h"

namespace vexil {

/// Moves every value down to the start of its slot (truncate) or to the nearer slot start, halfway
/// going up (round). `every` holds one step text for the whole column or one per row.
/// - One text: a null text gives an all-null column; a negative step fails before any row ("cannot
/// truncate
///   a Datetime to a negative duration" and the three like it). A Datetime without zone or in "UTC"
///   and a step without months and weeks takes integer arithmetic over the whole buffer (1d12h then
///   means 36 hours).
/// - One text per row: the lengths must agree or one be 1 (InvalidOperation "Cannot apply operation
/// on arrays
///   of different lengths"); a row with a null value or text is null and its text is not read.
/// A Datetime in another zone or at a fixed offset is stepped on its local time; a slot start that
/// does not exist there is ComputeError "datetime '{}' is non-existent in time zone '{}'", an
/// ambiguous one takes the earlier instant. Errors of the texts and of the per-value operations end
/// the call. The result keeps the input's type, zone and name.
Result<DateColumn> date_truncate(const DateColumn& column, const StringColumn& every);
Result<DatetimeColumn> datetime_truncate(const DatetimeColumn& column, const StringColumn& every);
Result<DateColumn> date_round(const DateColumn& column, const StringColumn& every);
Result<DatetimeColumn> datetime_round(const DatetimeColumn& column, const StringColumn& every);

}  // namespace vexil
