/// Defaults and byte-level checks of the CSV reading options.
#include "vexil-io/csv/read/options.h"

#include <cstring>

namespace vexil::io {

// Recognises comment lines, builds default or altered read options, and refuses settings that
// cannot work. The `with_*` methods run on an expiring record: each replaces one member and moves
// the whole record out. Parse options sit behind a shared pointer to const, so changing them means
// replacing the block.
bool CsvCommentPrefix::matches(const uint8_t* line, size_t len) const {
  if (const auto* b = std::get_if<uint8_t>(&value)) return len > 0 && line[0] == *b;
  const auto& text = std::get<std::string>(value);
  // The length test comes first, so memcmp never reads past the end of the input.
  return len >= text.size() && std::memcmp(line, text.data(), text.size()) == 0;
}

bool CsvParseOptions::fields_need_utf8_check() const {
  // Every byte of a multi-byte UTF-8 character is 0x80 or above, so an ASCII byte never splits
  // one. A separator of 0xA9 would cut the character C3 A9 in two.
  return separator >= 0x80 || eol_char >= 0x80 || (quote_char && *quote_char >= 0x80);
}

std::shared_ptr<const CsvParseOptions> csv_parse_options_default_shared() {
  return std::make_shared<const CsvParseOptions>();
}

CsvReadOptions CsvReadOptions::with_columns(std::shared_ptr<const std::vector<std::string>> c) && {
  columns = std::move(c);
  return std::move(*this);
}

CsvReadOptions CsvReadOptions::with_row_index(std::optional<RowIndex> r) && {
  row_index = std::move(r);
  return std::move(*this);
}

CsvReadOptions CsvReadOptions::with_null_values(std::optional<CsvNullValues> n) && {
  // Other read options may share this block, so the edit goes to a private copy; `parse_options`
  // must not be null here.
  auto copy = std::make_shared<CsvParseOptions>(*parse_options);
  copy->null_values = std::move(n);
  parse_options = std::move(copy);
  return std::move(*this);
}

CsvReadOptions csv_read_options_default() { return CsvReadOptions{}; }

Status check_csv_read_options(const CsvParseOptions& parse, std::optional<uint64_t> n_threads,
                              std::span<const uint8_t> input) {
  if (parse.decimal_comma && parse.separator == ',') {
    return EngineError::invalid_operation(
        "'decimal_comma' argument cannot be combined with ',' separator");
  }
  if (detect_compression(input)) {
    return EngineError::compute("cannot read compressed CSV file; compile with feature 'decompress'");
  }
  // An unset count passes; only an explicit 0 is refused.
  if (n_threads && *n_threads == 0) {
    return EngineError::invalid_operation("'n_threads' must be at least 1");
  }
  return ok();
}

Status check_dtype_overwrite_len(size_t overrides, size_t n_fields) {
  if (overrides > n_fields) {
    return EngineError::invalid_operation(
        "The number of schema overrides must be less than or equal to the number of fields");
  }
  return ok();
}

}  // namespace vexil::io
