/// Date and Datetime columns assembled from part columns, and `replace` of some parts of existing
/// values.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-core/chunked_array/logical/logical.h"

namespace vexil {

/// The day count of one row's parts, nothing when a part is null or the parts are no date of the
/// calendar (years -262143 to 262142; month and day read as unsigned bytes, so a negative part is
/// out of range).
std::optional<int32_t> date_from_parts_row(std::optional<int32_t> year, std::optional<int8_t> month,
                                           std::optional<int8_t> day);
/// The instant of one row's parts in `unit`, nothing for a null or impossible part (hour 24, minute
/// 60, 30 February) or an instant past 64 bits. Nanosecond 1e9 to 1999999999 is a leap second,
/// accepted only at second 59 and running into the next second.
std::optional<int64_t> timestamp_from_parts(std::optional<int32_t> year,
                                            std::optional<int8_t> month, std::optional<int8_t> day,
                                            std::optional<int8_t> hour,
                                            std::optional<int8_t> minute,
                                            std::optional<int8_t> second,
                                            std::optional<int32_t> nanosecond, TimeUnit unit);

/// The parts walked together, one row each until the shortest column ends; one chunk named `name`.
DateColumn date_from_parts(const Int32Column& year, const Int8Column& month, const Int8Column& day,
                           NameStr name);
/// As `date_from_parts`, typed Datetime(unit) without zone. A zone is ComputeError "cannot make use
/// of the `time_zone` argument without the 'timezones' feature enabled." (the values are built
/// first).
Result<DatetimeColumn> datetime_from_parts(const Int32Column& year, const Int8Column& month,
                                           const Int8Column& day, const Int8Column& hour,
                                           const Int8Column& minute, const Int8Column& second,
                                           const Int32Column& nanosecond, TimeUnit unit,
                                           const std::optional<NameStr>& time_zone, NameStr name);

/// Rebuilds every value with some parts replaced: a part of one row with a value sets that part
/// everywhere, a one-row null keeps each row's own part, a longer part replaces row by row where it
/// has a value (a length neither 1 nor the column's is ShapeMismatch). Impossible results (30
/// February) are null, and so are the input's null rows. A zoned Datetime keeps the refusal of
/// `datetime_from_parts`.
Result<DateColumn> date_replace(const DateColumn& column, const Int32Column& year,
                                const Int8Column& month, const Int8Column& day);
Result<DatetimeColumn> datetime_replace(const DatetimeColumn& column, const Int32Column& year,
                                        const Int8Column& month, const Int8Column& day,
                                        const Int8Column& hour, const Int8Column& minute,
                                        const Int8Column& second, const Int32Column& nanosecond);

}  // namespace vexil
