/// Per-group distinct counts and quantiles of a Series: the group-by layer's routed entries.
#include "vexil-core/series/ops/group_agg.h"

#include "vexil-core/frame/group_by/aggregations/aggregations.h"

namespace vexil {

Result<Series> series_agg_n_unique(const Series& s, const GroupIndex& groups) { return group_n_unique(s, groups); }

Result<Series> series_agg_quantile(const Series& s, const GroupIndex& groups, double q, QuantileRule rule) {
  return group_quantile(s, groups, q, rule);
}

}  // namespace vexil
