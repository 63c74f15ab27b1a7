/// Parsing of CSV line ranges into field buffers: column by column where the structural scan finds
/// regular lines, by the line loop everywhere else, with one result either way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-io/csv/read/buffer.h"
#include "vexil-io/csv/read/null_values.h"
#include "vexil-io/csv/read/options.h"

namespace vexil::io {

/// One range of lines to parse and where to stop: bytes[start, stop) is parsed line by line until a
/// line ends at or past `soft_stop` (that line included), the buffers hold `max_rows` rows, or the
/// range ends. `offset_base` + position is the file offset in messages; `names` holds every column
/// name of the file schema in order.
struct CsvLineRange {
  std::span<const uint8_t> bytes;
  size_t start = 0;
  size_t stop = 0;
  size_t soft_stop = SIZE_MAX;
  uint64_t max_rows = UINT64_MAX;
  uint64_t offset_base = 0;
  std::span<const std::string_view> names;
  /// Whether `stop` is the end of the input: a last line without a line end is then a line. When
  /// not (more input follows), such a line is left unparsed and the position reached is its start.
  bool input_ends_at_stop = true;
};

/// Parses `range` into `buffers` (one per entry of `projection`) with the line loop alone, a call
/// of `parse_csv_lines` after another; returns the position reached.
Result<size_t> parse_range_by_lines(std::vector<CsvFieldBuffer>& buffers, const CsvLineRange& range,
                                    const CsvParseOptions& parse, bool ignore_errors,
                                    std::span<const uint64_t> projection,
                                    const CompiledNullValues* null_values);

/// Whether the column pass can read text of these options: quote byte (when quoting), separator and
/// line end are three distinct bytes and there is no comment prefix.
bool csv_column_pass_applies(const CsvParseOptions& parse);

/// Parses `range` as `parse_range_by_lines` does, with the same buffers and result, but the regular
/// lines (as many fields as the schema, found by quote parity where it agrees with the field rule)
/// a column at a time. Returns the position reached or the line loop's error; nullopt when a field
/// failed in a column pass: the caller then parses the range again by lines from fresh buffers,
/// which names the first failing field in line order. Needs `csv_column_pass_applies`.
Result<std::optional<size_t>> parse_range_by_columns(std::vector<CsvFieldBuffer>& buffers,
                                                     const CsvLineRange& range,
                                                     const CsvParseOptions& parse,
                                                     bool ignore_errors,
                                                     std::span<const uint64_t> projection,
                                                     const CompiledNullValues* null_values);

}  // namespace vexil::io
