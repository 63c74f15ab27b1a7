/// Reshape and explode of a Series: the argument checks here, the List kernels with the List columns.
#include "vexil-core/series/ops/reshape.h"

#include "vexil-error/macros.h"

namespace vexil {

Result<Series> series_reshape_list(const Series& s, std::span<const ReshapeDimension> dims) {
  VEXIL_ENSURE(!dims.empty(), InvalidOperation, "at least one dimension must be specified");
  // Every result is a List Series, and List columns are not built yet.
  return op_not_built("reshape_list", s.dtype());
}

Result<Series> series_explode(const Series& s) {
  if (!s.dtype().is(DTag::List)) return s;
  return op_not_built("explode", s.dtype());
}

}  // namespace vexil
