/// The batched CSV reader: hands out the input a few chunks at a time, each parsed in parallel,
/// reading the input window by window so that only the bytes of one call are held.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/logical/categorical/string_cache.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-io/csv/read/read_impl.h"
#include "vexil-io/csv/read/splitfields.h"
#include "vexil-io/utils/scan_windows.h"

namespace vexil::io {

/// Reads an input in calls of up to `n` chunks. One thread at a time calls it; within a call the
/// chunks are parsed on the WorkerPool. Chunk ranges end right after a line end outside quotes
/// (the last one at the end of the input): for several chunks a call, past the first line end at
/// or after each multiple of the window in the held bytes, found from block parities in parallel
/// as the in-memory read finds them; for one, or when the held bytes hold no whole line, by a
/// sequential count of line ends over windows of `chunk_size` bytes (doubled for good when a
/// window holds no line end). Only the bytes of the
/// current call are held: consumed bytes are dropped before the next call reads more. Row numbers
/// continue across calls and the row limit is exact. The row predicate of the prepared reader is
/// not applied here.
class CsvBatchReader {
 public:
  /// Consumes `reader`, whose setup ran over a prefix of `input` (its own input is released), and
  /// reads `input` from its start: the data start is found in a prefix grown until it holds it.
  static Result<CsvBatchReader> make(PreparedCsvReader reader, ScanWindows input);

  /// Parses up to `n` further chunks and returns one table per chunk in input order, or nullopt
  /// once the input or the row limit is exhausted (also for n = 0, without consuming anything).
  /// After an error the reader should not be called again.
  Result<std::optional<std::vector<CsvChunkTable>>> read_next_tables(uint64_t n);
  /// As `read_next_tables`, with each table turned into a frame and the casts of the parse schema
  /// applied (row-number column first when asked for).
  Result<std::optional<std::vector<DataFrame>>> read_next_frames(uint64_t n);

  /// Returns the fields of the parsed columns (row-number column not included).
  const std::vector<Field>& fields() const { return fields_; }
  const std::vector<Field>& fields_to_cast() const { return fields_to_cast_; }
  bool ignore_errors() const { return ignore_errors_; }
  /// Returns the current window size in bytes.
  uint64_t chunk_bytes() const { return chunk_bytes_; }
  /// Narrows the window to about `rows` lines (at least the smallest window), from the line length
  /// of the held bytes: a streaming consumer holds a chunk of each of its threads at once, so wide
  /// windows over a large input would multiply into far more memory than the chunk size implies.
  void limit_chunk_rows(uint64_t rows);

 private:
  CsvBatchReader(ScanWindows input, CsvParseOptions parse)
      : input_(std::move(input)), parse_options_(std::move(parse)) {}

  /// A chunk of whole lines in the held bytes, with the number of line ends the search counted in
  /// it (none for the rest of the input taken whole).
  struct Range {
    size_t start = 0;
    size_t end = 0;
    std::optional<uint64_t> lines;
  };
  // Appends up to `n` ranges of whole lines from the held bytes (reading more as needed).
  Status find_ranges(uint64_t n, std::vector<Range>& ranges);
  // The row capacity to parse `r` (in `held`) with: its counted lines, else the rows per byte seen
  // so far, else its line ends.
  uint64_t range_capacity(const Range& r, std::span<const uint8_t> held) const;

  ScanWindows input_;
  CsvParseOptions parse_options_;
  std::optional<CompiledNullValues> null_values_;
  std::shared_ptr<const Schema> schema_;
  std::vector<uint64_t> projection_;
  std::vector<Field> fields_;
  std::vector<Field> fields_to_cast_;
  std::optional<RowIndex> row_index_;
  uint64_t chunk_bytes_ = 0;
  uint64_t remaining_ = UINT64_MAX;
  uint64_t rows_read_ = 0;
  // Lines and bytes of the counted ranges so far, for the capacity of an uncounted one.
  uint64_t counted_lines_ = 0;
  uint64_t counted_bytes_ = 0;
  bool ignore_errors_ = false;
  bool check_utf8_ = false;
  // Held while a categorical column is read, so the codes of every chunk come from one cache.
  std::shared_ptr<StringCacheHolder> string_cache_;
};

}  // namespace vexil::io
