/// The Parquet read core: one file held in memory, its footer already decoded, into one frame per
/// contributing row group, under a row slice and a column projection, spread over the WorkerPool
/// by one of the parallel strategies.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-io/parquet/read/column_store.h"
#include "vexil-io/parquet/read/options.h"
#include "vexil-parquet/parquet/arrow/schema.h"
#include "vexil-parquet/parquet/metadata/file_metadata.h"
#include "vexil-utils/mmap.h"

namespace vexil::io {

/// Rows of a read, counted from the first row of the file: (offset, length).
using RowSlice = std::pair<uint64_t, uint64_t>;

/// Everything `read_parquet_core` reads besides the row-group range and the running row count.
struct ParquetReadInputs {
  const ColumnStore* store = nullptr;
  const parquet::FileMetadata* metadata = nullptr;
  /// The reader schema; projection positions point into its fields.
  const parquet::ArrowFieldSchema* schema = nullptr;
  PushedPredicateRef predicate;
  std::optional<ParquetRowIndex> row_index;
  ParquetParallelMode mode = ParquetParallelMode::None;
  std::vector<size_t> projection;
  bool use_statistics = true;
  /// Partition values of the file, one one-row Series per key; absent without hive partitions.
  std::optional<std::vector<Series>> hive_columns;
};

/// Reads row groups [row_group_start, row_group_end) under `slice` into frames in row-group order
/// (possibly none). `row_counter` carries the rows accounted by earlier calls and is advanced as
/// the strategy prescribes; a count past 2^32 - 1 is the row-count overflow error. With
/// VEXIL_VERBOSE writes "parquet scan with parallel = {mode}". Runs on the calling thread and
/// blocks while its WorkerPool tasks run. `mode` is never Auto.
Result<std::vector<DataFrame>> read_parquet_core(const ParquetReadInputs& in, uint32_t& row_counter,
                                                 size_t row_group_start, size_t row_group_end, RowSlice slice);

/// Returns the half-open range of row groups within [start, min(end, groups)) that `slice` touches.
std::pair<size_t, size_t> row_group_range_for_slice(size_t start, size_t end, RowSlice slice,
                                                    const std::vector<parquet::RowGroupMetadata>& row_groups);

/// ComputeError "Parquet file produces more than pow(2, 32) rows; ...": a read whose row counter
/// passes the RowIdx range.
EngineError row_count_overflow_error();

}  // namespace vexil::io
