/// The error of a typed visit over a DataType it does not cover.
#include "vexil-core/datatypes/type_visit.h"

namespace vexil::detail {

EngineError unsupported_dtype_error(const DataType& dtype) {
  return EngineError::invalid_operation("operation not supported for dtype `{}`", dtype);
}

}  // namespace vexil::detail
