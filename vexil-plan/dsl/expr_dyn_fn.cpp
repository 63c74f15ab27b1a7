/// Default operations of the callables behind function expressions.
#include "vexil-plan/dsl/expr_dyn_fn.h"

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::plan {

const void* ColumnFunction::as_any() const {
  panic("not implemented: as_any not implemented for this 'opaque' function");
}

// Unlike as_any, this reports an ordinary error, which the caller can handle.
Status ColumnFunction::serialize(std::vector<uint8_t>&) const {
  return EngineError::compute("serialization not supported for this 'opaque' function");
}

Field string_output_field(std::span<const Field> fields) {
  VEXIL_ASSERT(!fields.empty());
  // Only the first field's name is used: inputs a (Int64) and b (Int32) give a field a of type
  // String.
  return Field{fields[0].name, DataType::string()};
}

}  // namespace vexil::plan
