/// The CSV line loop: splits the lines of a byte range into fields and feeds the projected ones to
/// typed field buffers.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "vexil-error/result.h"
#include "vexil-io/csv/read/null_values.h"
#include "vexil-io/csv/read/options.h"
#include "vexil-io/csv/read/splitfields.h"

namespace vexil::io {

/// Per-read settings handed to every push.
struct CsvPushFlags {
  /// A field that cannot be read becomes null instead of an error.
  bool ignore_errors = false;
  /// An empty or missing String field is null rather than the empty text.
  bool missing_is_null = true;
  /// String fields must be checked as UTF-8 one by one even in strict mode, because a structural
  /// byte of 0x80 or above can split a character (see CsvParseOptions::fields_need_utf8_check).
  bool check_utf8 = false;
};

/// The narrow interface the line loop writes through: one typed growing buffer per projected column.
/// `push` receives the field slice (carriage return already dropped, quotes still present when
/// `needs_escaping`) and returns the buffer's own error, which the loop wraps into its help text.
/// `push_null(valid)` appends a missing value: with `valid` set a String buffer appends the empty
/// text, every other kind a null. `dtype_text` names the buffer's type in error messages.
template <class B>
concept CsvFieldBufferLike = requires(B& b, const B& cb, const CsvField& f, const CsvPushFlags& flags,
                                  bool valid) {
  { b.push(f, flags) } -> std::same_as<Status>;
  { b.push_null(valid) } -> std::same_as<void>;
  { cb.dtype_text() } -> std::convertible_to<std::string>;
};

/// Parses whole lines of `bytes` (which begins at a line start) into `buffers`, one per entry of the
/// ascending, non-empty `projection` of schema positions (duplicates allowed: each gets the field).
/// Returns after n_lines + 1 lines, after the first line that ends at or past byte `stop_after`, or
/// when the range ran out; the result is the number of bytes consumed (the full length when the
/// range ran out). `offset` is the position of bytes[0] in the whole input, for error texts.
/// `schema_names` holds every column name of the file schema in order; its length is the schema
/// width. Buffers are appended to, never cleared; on error they keep the
/// values pushed before the failing field. An empty projection is a caller bug (panic).
template <CsvFieldBufferLike Buffer>
Result<size_t> parse_csv_lines(std::span<const uint8_t> bytes, const CsvParseOptions& options,
                               uint64_t offset, bool ignore_errors,
                               const CompiledNullValues* null_values,
                               std::span<const uint64_t> projection, std::span<Buffer> buffers,
                               uint32_t n_lines, std::span<const std::string_view> schema_names,
                               size_t stop_after = SIZE_MAX);

/// Builds the help text of a failed push ("could not parse `...` as dtype `...` at column ...").
EngineError csv_field_parse_error(std::span<const uint8_t> field, std::string_view dtype_text,
                                  std::string_view column_name, size_t field_index,
                                  uint64_t file_offset, const EngineError& cause);

/// Returns the error of a line with more fields than the schema; `file_offset` is where the line
/// starts in the whole input.
EngineError csv_ragged_line_error(uint64_t file_offset);

/// Returns the error of a quoted field that does not end with its quote: "invalid csv file\n\n
/// Field `...` is not properly escaped." for valid UTF-8, else the UTF-8 decoder's own message.
EngineError csv_not_escaped_error(const uint8_t* p, size_t len);

/// The words before the file offset in the malformed-quote refusal; the reader of a named file
/// adds the line of that offset after it.
inline constexpr std::string_view kCsvQuotedFieldStartsAt = "The field starts at byte ";

/// Returns the malformed-quote refusal of a quoted field at `file_offset`: the text of
/// `csv_not_escaped_error` for one that does not end with its quote, or, with `never_closed`, for
/// one whose quote is still open at the end of the input (its start shown), followed by the offset.
EngineError csv_malformed_quote_error(std::span<const uint8_t> field, uint64_t file_offset,
                                      bool never_closed);

/// Returns true when the quoted field [field, end), which ends at the end of the input, ends
/// inside its quotes: every quote byte toggles the state, so its quote count is odd.
inline bool csv_quote_open_at_end(const uint8_t* field, const uint8_t* end, uint8_t quote) {
  return (detail::count_byte(field, end, quote) & 1) != 0;
}

}  // namespace vexil::io

#include "vexil-io/csv/read/parser_inl.h"
