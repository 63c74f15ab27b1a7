/// ParquetBatchReader: one Parquet file handed out as a stream of frames of about a target number
/// of rows, decoding one run of row groups at a time; the streaming Parquet source drives it.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-io/parquet/read/read_core.h"
#include "vexil-utils/file.h"

namespace vexil::io {

/// Where a batch reader fetches a run's chunk bytes: an open file read by position (the file
/// stays open, its bytes are never held whole), or the file's bytes already in memory.
using ParquetFileBytes = std::variant<std::shared_ptr<const File>, ::vexil::SharedBytes>;

/// Everything `batch_reader_new` takes from the file reader.
struct ParquetBatchInputs {
  ParquetFileBytes file;
  std::shared_ptr<const parquet::FileMetadata> metadata;
  std::shared_ptr<const parquet::ArrowFieldSchema> schema;
  RowSlice slice{0, UINT64_MAX};
  std::optional<std::vector<size_t>> projection;
  PushedPredicateRef predicate;
  std::optional<ParquetRowIndex> row_index;
  size_t chunk_size = 1;
  bool use_statistics = true;
  std::optional<std::vector<Series>> hive_columns;
  /// The file-path column: its name and the path it holds on every row.
  std::optional<std::pair<NameStr, std::string>> file_path;
  ParquetParallelMode parallel = ParquetParallelMode::Auto;
};

/// Owned by one streaming source; one call at a time.
class ParquetBatchReader {
 public:
  /// Stores the inputs and resolves the strategy for the projection, the row groups and the
  /// pool's threads (no predicate step: Prefiltered only when asked for). Never fails.
  static std::unique_ptr<ParquetBatchReader> batch_reader_new(ParquetBatchInputs inputs);

  /// Returns 1 to `n` frames in row order, or none once the file is exhausted. A file whose rows
  /// all drop out (or an empty slice) gives one empty frame of the projected columns first. Each
  /// run of up to `n` row groups is fetched by positioned reads into a store of its projected
  /// chunks, released with the run; a short read (the file changed) is an error. Decoding runs
  /// inline on a WorkerPool worker, else on the pool while the caller waits. On an error the
  /// reader keeps its place.
  Result<std::optional<std::vector<DataFrame>>> pull_batches(size_t n);

 private:
  explicit ParquetBatchReader(ParquetBatchInputs inputs);
  // The projected chunks of row groups [first, last) as a store of their own.
  Result<ColumnStore> fetch_run(size_t first, size_t last) const;
  // Decodes the next run into the queue; false when nothing is left to decode.
  Result<bool> decode_next_run(size_t n);
  Result<DataFrame> empty_frame() const;
  bool finished() const;

  ParquetBatchInputs in_;
  std::vector<size_t> projection_;
  std::deque<DataFrame> queue_;
  size_t next_row_group_ = 0;
  // File position of the next row group to visit.
  uint64_t position_ = 0;
  bool delivered_ = false;
};

}  // namespace vexil::io
