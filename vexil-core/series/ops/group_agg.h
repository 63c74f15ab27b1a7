/// Per-group aggregations of a Series that the column layer forwards to: distinct counts and quantiles.
#pragma once

#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Returns one row per group: the number of distinct values of the group's rows (null counts as a value).
/// An error of the distinct count is returned.
Result<Series> series_agg_n_unique(const Series& s, const GroupIndex& groups);

/// Returns one List row per group holding the group's values in the GroupIndex's order (an empty group is an
/// empty list, never a null one). Numbers and their logical types copy their values, the other types gather
/// them; BinaryOffset has no lists (panic "`group_list` operation not supported for dtype {}").
Series series_group_list(const Series& s, const GroupIndex& groups);

/// Returns one row per group: the quantile `q` of the group's non-null values under `rule`.
Result<Series> series_agg_quantile(const Series& s, const GroupIndex& groups, double q, QuantileRule rule);

}  // namespace vexil
