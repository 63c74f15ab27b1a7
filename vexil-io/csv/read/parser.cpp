/// Error texts of the CSV line loop.
#include "vexil-io/csv/read/parser.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "vexil-error/utf8.h"
#include "vexil-utils/utf8_lossy.h"

namespace vexil::io {

// Builds the errors that the line loop returns when a field cannot be stored, a line has too many
// fields, or a quote never closes. Each function only formats its arguments and keeps no state.
// Offsets arrive already counted from the start of the whole input, so they are printed unchanged.
// `csv_malformed_quote_error` reuses the text of `csv_not_escaped_error` for a field that has
// ended, and writes its own for one still open at the end of the input.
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

EngineError csv_not_escaped_error(const uint8_t* p, size_t len) {
  const Utf8Check e = utf8_first_error(p, len);
  if (e.valid) {
    return EngineError::compute("invalid csv file\n\nField `{}` is not properly escaped.",
                                std::string_view(reinterpret_cast<const char*>(p), len));
  }
  // An error length of 0 marks a character cut off by the end of the field, so there is no count
  // of bad bytes to report.
  if (e.error_len == 0) {
    return EngineError::compute("incomplete utf-8 byte sequence from index {}", e.valid_up_to);
  }
  return EngineError::compute("invalid utf-8 sequence of {} bytes from index {}", e.error_len,
                              e.valid_up_to);
}

EngineError csv_malformed_quote_error(std::span<const uint8_t> field, uint64_t file_offset,
                                      bool never_closed) {
  // A field that did end is passed on whole, since its last bytes decide which message applies.
  if (!never_closed) {
    const EngineError e = csv_not_escaped_error(field.data(), field.size());
    return EngineError::compute("{}\n\n{}{} of the file.", e.message(), kCsvQuotedFieldStartsAt,
                                file_offset);
  }
  // A quote that never closes takes the rest of the input into its field: show its start only,
  // cut where a character starts (a character has at most three continuation bytes), so the cut
  // itself never reads as an invalid sequence.
  constexpr size_t kShown = 64;
  size_t shown = std::min(field.size(), kShown);
  if (shown < field.size()) {
    // With a three-byte character at bytes 62 to 64, `field[64]` and `field[63]` are continuation
    // bytes, so `shown` goes from 64 to 62 and the character is left out whole. The outer test
    // keeps `field[shown]` in range, and the limit of three steps stops a long run of stray
    // continuation bytes from emptying the excerpt.
    for (size_t back = 0; back < 3 && shown > 0 && (field[shown] & 0xC0) == 0x80; ++back) --shown;
  }
  std::string text = utf8_lossy(field.first(shown));
  // The dots appear only when bytes were left out; a field of 64 bytes or fewer is shown in full.
  if (field.size() > shown) text += "...";
  return EngineError::compute(
      "invalid csv file\n\nField `{}` is not properly escaped.\n\nIts quote is still open at the "
      "end of the input. {}{} of the file.",
      text, kCsvQuotedFieldStartsAt, file_offset);
}

}  // namespace vexil::io
