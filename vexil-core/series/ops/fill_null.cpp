/// Null filling of a Series: the cases that need no values here, the typed fills with the fill-null kernels.
#include "vexil-core/series/ops/fill_null.h"

namespace vexil {

Result<Series> series_fill_null(const Series& s, const NullFillStrategy& strategy) {
  const size_t n = s.null_count();
  if (n == 0) return s;
  using K = NullFillStrategy::Kind;
  // Only a constant can fill a column that has no value to copy or reduce.
  if (n == s.len() && strategy.kind != K::Zero && strategy.kind != K::One) return s;
  return op_not_built("fill_null", s.dtype());
}

}  // namespace vexil
