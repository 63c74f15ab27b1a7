/// Error values of schema lookups, built out of line so that every schema instance shares one text.
#include "vexil-schema/schema.h"

namespace vexil::detail {

// Builds the errors that IndexedSchema returns for a failed lookup, insertion or projection. The
// template has already made the check when it calls these functions, so they only format the name,
// index or length they are given and need no knowledge of the value type.
EngineError schema_column_not_found(std::string_view name, const std::vector<std::string_view>& names) {
  return EngineError::column_not_found("unable to find column {}; valid columns: {}", debug_str(name),
                                       debug_str_list(names));
}

EngineError schema_index_out_of_bounds(size_t index, size_t len) {
  return EngineError::compute("index {} out of bounds with 'schema' of len: {}", index, len);
}

// An index equal to the length is accepted by the callers and appends, so with length 3 the first
// index to arrive here is 4.
EngineError schema_insert_out_of_bounds(size_t index, size_t len) {
  return EngineError::out_of_bounds(
      "index {} is out of bounds for schema with length {} (the max index allowed is self.len())", index, len);
}

EngineError schema_projection_out_of_bounds(size_t index, size_t len) {
  return EngineError::schema_field_not_found("projection index {} is out of bounds for schema of length {}",
                                             index, len);
}

}  // namespace vexil::detail
