/// The batched CSV reader: hands out the input a few chunks at a time, each parsed in parallel.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-io/csv/read/chunks.h"
#include "vexil-io/csv/read/read_impl.h"

namespace vexil::io {

/// Reads a prepared reader's input in calls of up to `n` chunks. One thread at a time calls it;
/// within a call the chunks are parsed on the WorkerPool. Row numbers continue across calls and
/// the row limit is exact. The row predicate of the prepared reader is not applied here.
class CsvBatchReader {
 public:
  /// Consumes `reader` (its input must still be present: a broken invariant otherwise).
  static Result<CsvBatchReader> make(PreparedCsvReader reader);

  /// Parses up to `n` further chunks and returns one table per chunk in input order, or nullopt
  /// once the input or the row limit is exhausted (also for n = 0, without consuming anything).
  /// After an error the reader should not be called again.
  Result<std::optional<std::vector<CsvChunkTable>>> read_next_tables(uint64_t n);

  /// Returns the fields of the parsed columns (row-number column not included).
  const std::vector<Field>& fields() const { return fields_; }
  const std::vector<Field>& fields_to_cast() const { return fields_to_cast_; }
  bool ignore_errors() const { return ignore_errors_; }

 private:
  CsvBatchReader(SharedBytes input, size_t data_start, CsvChunkIterator cursor)
      : input_(std::move(input)), data_start_(data_start), cursor_(std::move(cursor)) {}

  SharedBytes input_;
  size_t data_start_;
  CsvChunkIterator cursor_;
  CsvParseOptions parse_options_;
  std::optional<CompiledNullValues> null_values_;
  std::shared_ptr<const Schema> schema_;
  std::vector<uint64_t> projection_;
  std::vector<Field> fields_;
  std::vector<Field> fields_to_cast_;
  std::optional<RowIndex> row_index_;
  std::vector<std::pair<size_t, size_t>> ranges_;
  uint64_t chunk_size_ = 0;
  uint64_t remaining_ = UINT64_MAX;
  uint64_t rows_read_ = 0;
  bool ignore_errors_ = false;
  bool check_utf8_ = false;
};

}  // namespace vexil::io
