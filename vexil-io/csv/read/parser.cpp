/// Error texts of the CSV line loop.
#include "vexil-io/csv/read/parser.h"

#include <fmt/format.h>

#include "vexil-utils/utf8_lossy.h"

namespace vexil::io {

EngineError csv_field_parse_error(std::span<const uint8_t> field, std::string_view dtype_text,
                                  std::string_view column_name, size_t field_index,
                                  uint64_t file_offset, const EngineError& cause) {
  std::string text = utf8_lossy(field);
  return EngineError::compute(
      "could not parse `{}` as dtype `{}` at column '{}' (column number {})\n\n"
      "The current offset in the file is {} bytes.\n\n"
      "You might want to try:\n"
      "- increasing `infer_schema_length` (e.g. `infer_schema_length=10000`),\n"
      "- specifying correct dtype with the `schema_overrides` argument\n"
      "- setting `ignore_errors` to `True`,\n"
      "- adding `{}` to the `null_values` list.\n\n"
      "Original error: ```{}```",
      text, dtype_text, column_name, field_index + 1, file_offset, text, cause.message());
}

EngineError csv_ragged_line_error(uint64_t file_offset) {
  return EngineError::compute(
      "found more fields than defined in 'Schema'\n\nConsider setting "
      "'truncate_ragged_lines=true'.\n\nThe current offset in the file is {} bytes.",
      file_offset);
}

}  // namespace vexil::io
