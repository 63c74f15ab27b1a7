/// Per-group aggregation of Columns: each Column form routed to the Series aggregations, a Scalar column answered
/// from its one value; and the per-group counts of rows and of valid values.
#pragma once

#include <cstdint>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/group_by/group_index.h"

namespace vexil {

// A Scalar column of non-zero length computes minimum, maximum, first, last and mean once, on its one value,
// and repeats it for every group (empty groups null); every other form aggregates its full Series. One row per
// group, in group order; the result is named as the aggregation names it (callers rename).

Column column_agg_min(const Column& column, const GroupIndex& groups);
Column column_agg_max(const Column& column, const GroupIndex& groups);
Column column_agg_first(const Column& column, const GroupIndex& groups);
Column column_agg_last(const Column& column, const GroupIndex& groups);
Column column_agg_mean(const Column& column, const GroupIndex& groups);
/// The per-group median (Scalar shortcut as the minimum); never fails.
Result<Column> column_agg_median(const Column& column, const GroupIndex& groups);
Column column_agg_sum(const Column& column, const GroupIndex& groups);
Column column_agg_std(const Column& column, const GroupIndex& groups, uint8_t ddof);
Column column_agg_var(const Column& column, const GroupIndex& groups, uint8_t ddof);

/// Returns the number of rows of every group as a UInt32 column named `name`.
Column group_index_lengths(const GroupIndex& groups, NameStr name);
/// Returns the number of valid values of `column` in every group (RowSlices: the slice's length minus its
/// nulls; RowLists: the set validity bits at the listed rows), as a UInt32 column named `name`.
Column column_count_valid_per_group(const Column& column, const GroupIndex& groups, NameStr name);

}  // namespace vexil
