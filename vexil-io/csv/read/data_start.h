/// Where the data rows of a CSV input begin, and which columns a read parses.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-io/csv/read/options.h"

namespace vexil::io {

/// Settings of the data-start search; the reader passes its prepared settings.
struct CsvDataStartOptions {
  uint8_t separator = ',';
  std::optional<uint8_t> quote_char = '"';
  uint8_t eol_char = '\n';
  /// Width of the parse schema: with one column an empty line is a row and is kept.
  uint64_t schema_len = 0;
  uint64_t skip_lines = 0;
  uint64_t skip_rows = 0;
  uint64_t skip_rows_after_header = 0;
  const CsvCommentPrefix* comment_prefix = nullptr;
  bool has_header = true;
};

/// Returns the offset of the first data row in `bytes` (its full length when none remains). Skips,
/// in order: `skip_lines` plain lines (or the byte-order mark, leading line ends when the schema has
/// several columns, and `skip_rows` quote-aware lines), comment lines, the header line, and
/// `skip_rows_after_header` lines.
Result<size_t> find_data_start(std::span<const uint8_t> bytes, const CsvDataStartOptions& options);

/// Drops `n` lines by searching line ends alone (quotes not honoured); stops early, returning what
/// remains, when no line end follows or it is the last byte.
std::span<const uint8_t> skip_lines_plain(std::span<const uint8_t> bytes, uint8_t eol, uint64_t n);

/// Returns the columns to parse: all of them in order when `projection` is absent, else the list
/// sorted ascending (duplicates kept), failing with OutOfBounds when an index is not below
/// `schema_len`.
Result<std::vector<uint64_t>> resolve_projection(std::optional<std::vector<uint64_t>> projection,
                                                 uint64_t schema_len);

}  // namespace vexil::io
