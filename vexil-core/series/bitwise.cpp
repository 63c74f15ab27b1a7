/// The bitwise operations of Series (declared; the kernels arrive with later work).
#include "vexil-core/series/bitwise.h"

#include "vexil-error/error.h"

namespace vexil {

Result<Series> series_bitwise(const Series&, const Series&, BitOp) {
  return EngineError::invalid_operation("the bitwise operation of columns is not built yet");
}

}  // namespace vexil
