/// The comparison of Series (declared; the kernels arrive with later work).
#include "vexil-core/series/comparison.h"

#include "vexil-error/error.h"

namespace vexil {

Result<BooleanColumn> series_compare(const Series&, const Series&, CompareOp) {
  return EngineError::invalid_operation("the comparison of Series is not built yet");
}

}  // namespace vexil
