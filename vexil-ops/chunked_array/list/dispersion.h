/// Per-list standard deviation, variance and median of List columns.
#pragma once

#include <cstdint>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil::ops {

/// Returns the standard deviation of every list's non-null values with `ddof`, in one chunk named like the
/// column: Float32 for Float32 lists (computed in f64, rounded once), Duration(unit) for Duration lists
/// (truncated toward zero, saturating, NaN 0), else Float64. Null for a null list or one with at most `ddof`
/// values; inner types without the statistic give nulls.
Series list_column_std(const ChunkedColumn<ListType>& column, uint8_t ddof);
/// Returns the variance by the rules of `list_column_std`; Duration lists give Duration(Milliseconds), their
/// values converted to milliseconds before squaring.
Series list_column_var(const ChunkedColumn<ListType>& column, uint8_t ddof);
/// Returns the median (quantile 0.5, Linear) of every list's non-null values by the result types of
/// `list_column_std`: Float32 stays Float32, a Duration median truncates in its unit. Never fails.
Result<Series> list_column_median(const ChunkedColumn<ListType>& column);

}  // namespace vexil::ops
