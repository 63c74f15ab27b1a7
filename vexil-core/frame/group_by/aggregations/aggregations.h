/// Per-group aggregations over a GroupIndex: one row per group, in group order. Typed kernels for the numeric,
/// Boolean and byte-string columns, and the Series-level entries that route any DataType to them.
#pragma once

#include <cstdint>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/series.h"

namespace vexil {

// Shared rules. RowLists groups are read in place at their listed rows of the column brought to one chunk;
// RowSlices groups through slices of the column (a group of one row reads one value). Overlapping slices (a
// second slice starting inside the first over a one-chunk column) are rolling windows: one window moves from
// group to group on the calling thread. Results are named "" (callers rename them); an empty group, or one
// without a valid value, gives null, except for sums on row lists and slices (0, no validity). Floats skip NaN
// in minimum and maximum unless every value is NaN; sums and means let NaN through. The other roads run on the
// WorkerPool.

/// True when the groups are RowSlices whose second slice starts inside the first over a one-chunk column.
bool rolling_path_applies(const GroupIndex& index, size_t n_chunks);

/// Minimum and maximum in the column's own type; a column flagged sorted without nulls takes each group's first
/// or last row.
template <NumericTag T>
Series typed_group_min(const ChunkedColumn<T>& column, const GroupIndex& index);
template <NumericTag T>
Series typed_group_max(const ChunkedColumn<T>& column, const GroupIndex& index);
/// Sum in the column's own type (integers wrap), never null; a float sum starts from the group's first value.
template <NumericTag T>
Series typed_group_sum(const ChunkedColumn<T>& column, const GroupIndex& index);
/// Mean as Float64 (Float32 for Float32).
template <NumericTag T>
Series typed_group_mean(const ChunkedColumn<T>& column, const GroupIndex& index);
/// Variance and standard deviation with divisor n - ddof, as Float64 (Float32 for Float32); null when at most
/// `ddof` values are valid.
template <NumericTag T>
Series typed_group_var(const ChunkedColumn<T>& column, const GroupIndex& index, uint8_t ddof);
template <NumericTag T>
Series typed_group_std(const ChunkedColumn<T>& column, const GroupIndex& index, uint8_t ddof);

/// Quantile q of each group's valid values under `rule`, as Float64 (Float32 for Float32, computed in f64 and
/// rounded once). ComputeError "quantile should be between 0.0 and 1.0" unless 0 <= q <= 1, before any group is
/// read.
template <NumericTag T>
Result<Series> typed_group_quantile(const ChunkedColumn<T>& column, const GroupIndex& index, double q,
                                    QuantileRule rule);
/// The quantile 0.5 under Linear.
template <NumericTag T>
Series typed_group_median(const ChunkedColumn<T>& column, const GroupIndex& index);

/// Boolean minimum (all valid values true) and maximum (some valid value true), and the count of true values
/// (UInt32).
Series boolean_group_min(const BooleanColumn& column, const GroupIndex& index);
Series boolean_group_max(const BooleanColumn& column, const GroupIndex& index);
Series boolean_group_sum(const BooleanColumn& column, const GroupIndex& index);
/// Bytewise minimum and maximum of byte strings (a prefix is the smaller); String results stay String.
Series binary_group_min(const BinaryColumn& column, const GroupIndex& index);
Series binary_group_max(const BinaryColumn& column, const GroupIndex& index);
Series string_group_min(const StringColumn& column, const GroupIndex& index);
Series string_group_max(const StringColumn& column, const GroupIndex& index);

/// Returns the value at each group's first row (null for an empty group) in the source's DataType; the source's
/// order flag carries over when the groups are in first-row order.
Series series_take_nullable_indices(const Series& source, const GroupIndex& index);
/// Returns the value at each group's last row (null for an empty group).
Series group_last(const Series& source, const GroupIndex& index);
/// Returns the mean per group: Float64 for Boolean and the integers, Float32 for Float32, Datetime in
/// milliseconds for Date, their own type for Datetime, Duration and Time; other types give nulls of their type.
Series group_mean(const Series& source, const GroupIndex& index);
/// Returns the median per group: Float64 (Float32 for Float32) for the numbers and Boolean (as 0 and 1),
/// Datetime in milliseconds for Date, their own type for Datetime, Duration and Time (truncated); other types
/// give nulls of their type.
Series group_median(const Series& source, const GroupIndex& index);
/// Returns the quantile per group by the types of `group_median`, except that Date stays Date (whole days) and
/// Boolean gives nulls of its type. ComputeError "quantile should be between 0.0 and 1.0" unless 0 <= q <= 1.
Result<Series> group_quantile(const Series& source, const GroupIndex& index, double q, QuantileRule rule);
/// Returns the number of distinct values of every group (a null counts as one value) as UInt32 without nulls;
/// an error of the distinct count is returned.
Result<Series> group_n_unique(const Series& source, const GroupIndex& index);
/// Returns `aggregated` cast (non-strict) to the source's DataType when the source is a logical type.
Series restore_logical_type(const Series& source, Series aggregated);

}  // namespace vexil
