#include "vexil-compute/cast/cast.h"

namespace vexil::compute {

EngineError cast_unsupported_error(const arrow::ArrowDataType& from, const arrow::ArrowDataType& to) {
  return EngineError::invalid_operation("casting from {} to {} not supported", from.debug(), to.debug());
}

Result<arrow::ArrayRef> cast_array(const arrow::Array& array, const arrow::ArrowDataType& to, bool, bool) {
  return EngineError::invalid_operation("casting from {} to {} is not built yet", array.dtype().debug(), to.debug());
}

Result<arrow::ArrayRef> cast_array_checked(const arrow::Array& array, const arrow::ArrowDataType& to) {
  return cast_array(array, to, false, false);
}

Result<arrow::ArrayRef> cast_array_wrapping(const arrow::Array& array, const arrow::ArrowDataType& to) {
  return cast_array(array, to, true, false);
}

}  // namespace vexil::compute
