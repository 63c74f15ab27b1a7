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
// second slice starting inside the first over a one-chunk column) are the rolling windows, which are not built
// yet: they stop with a "not built yet" panic. Results are named "" (callers rename them); an empty group, or
// one without a valid value, gives null, except for sums (0, no validity). Floats skip NaN in minimum and
// maximum unless every value is NaN; sums and means let NaN through. The work runs on the WorkerPool.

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
/// Returns `aggregated` cast (non-strict) to the source's DataType when the source is a logical type.
Series restore_logical_type(const Series& source, Series aggregated);

}  // namespace vexil
