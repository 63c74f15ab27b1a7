/// Per-group aggregations of a Series that the column layer forwards to: distinct counts and quantiles.
#pragma once

#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Returns one row per group: the number of distinct values of the group's rows (null counts as a value).
/// An error of the distinct count is returned.
Result<Series> series_agg_n_unique(const Series& s, const GroupIndex& groups);

/// Returns one row per group: the quantile `q` of the group's non-null values under `rule`.
Result<Series> series_agg_quantile(const Series& s, const GroupIndex& groups, double q, QuantileRule rule);

}  // namespace vexil
