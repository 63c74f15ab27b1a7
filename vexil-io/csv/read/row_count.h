/// Counting the rows of CSV input without parsing fields.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "vexil-error/result.h"
#include "vexil-io/csv/read/options.h"
#include "vexil-io/utils/task_runner.h"

namespace vexil::io {

/// Settings of a row count.
struct CsvCountOptions {
  uint8_t separator = ',';
  std::optional<uint8_t> quote_char = '"';
  const CsvCommentPrefix* comment_prefix = nullptr;
  uint8_t eol_char = '\n';
  bool has_header = true;
};

/// Returns the number of rows of the CSV file at `path` (bytes). Cloud URLs and a forced async
/// path are refused, compressed input is refused, the file is read with ordinary I/O.
Result<uint64_t> count_csv_rows(std::string_view path, const CsvCountOptions& options,
                                const TaskRunner& runner = {});

/// Returns the number of rows of `bytes`: lines found quote-aware after the leading line ends (with
/// a comment prefix, only non-empty lines that are not comments), less the header, never below 0.
/// Ranges are counted as parallel tasks of `runner`, at most its thread count.
uint64_t count_csv_rows_in_bytes(std::span<const uint8_t> bytes, const CsvCountOptions& options,
                                 const TaskRunner& runner = {});

/// Returns the lines of one line-aligned range, counted as `count_csv_rows_in_bytes` counts them.
uint64_t count_chunk_lines(std::span<const uint8_t> range, uint8_t separator,
                           std::optional<uint8_t> quote, uint8_t eol,
                           const CsvCommentPrefix* comment);

/// Returns (mean, standard deviation) of sampled line lengths from two places of `bytes`, or nullopt
/// when a sample cannot be taken. Used only to size the count's tasks.
std::optional<std::pair<float, float>> sample_line_stats(std::span<const uint8_t> bytes,
                                                         uint8_t separator,
                                                         std::optional<uint8_t> quote, uint8_t eol);

}  // namespace vexil::io
