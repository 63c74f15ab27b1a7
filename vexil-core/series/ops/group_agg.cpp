/// Per-group distinct counts and quantiles: entry points until the per-group kernels exist.
#include "vexil-core/series/ops/group_agg.h"

namespace vexil {

// The per-group kernels belong to the group-by layer; until it lands these fail instead of guessing.
Result<Series> series_agg_n_unique(const Series& s, const GroupIndex&) {
  return op_not_built("agg_n_unique", s.dtype());
}

Result<Series> series_agg_quantile(const Series& s, const GroupIndex&, double, QuantileRule) {
  return op_not_built("agg_quantile", s.dtype());
}

}  // namespace vexil
