/// ParquetFileReader: one Parquet file held in memory with the read settings of its scan; reads it
/// whole into one frame (`read_to_frame`) after checking it against the scan's schema. Also the
/// one-file read with its strategy choice (`read_parquet_file`).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vexil-io/parquet/read/batch_reader.h"
#include "vexil-io/parquet/read/read_core.h"

namespace vexil::io {

/// The reader of one Parquet file. A value used by one thread: setters replace one setting, the
/// footer and the Arrow schema are read at most once and kept in shared form.
class ParquetFileReader {
 public:
  /// Reads nothing yet. Settings start as: every row, no row index, no predicate, Auto, statistics
  /// on, no hive or file-path column, every column.
  explicit ParquetFileReader(::vexil::SharedBytes bytes) : bytes_(std::move(bytes)) {}
  /// A reader over an open file: the footer is read by position, the whole-file read reads the
  /// file once, and a batch reader reads only the chunks of each run.
  explicit ParquetFileReader(std::shared_ptr<const File> file) : file_(std::move(file)) {}

  /// Returns the footer, read on first use ("parquet: ..." ComputeError on failure; nothing kept).
  Result<std::shared_ptr<const parquet::FileMetadata>> file_metadata();
  /// Replaces the footer; the file's own footer is then never read.
  void set_file_metadata(std::shared_ptr<const parquet::FileMetadata> metadata) { metadata_ = std::move(metadata); }
  /// Returns the footer's row count.
  Result<uint64_t> file_row_count();
  /// Returns the file's Arrow schema (stored or converted), derived on first use.
  Result<std::shared_ptr<const parquet::ArrowFieldSchema>> file_schema();

  void set_predicate(PushedPredicateRef predicate) { predicate_ = std::move(predicate); }
  void set_row_index(std::optional<ParquetRowIndex> row_index) { row_index_ = std::move(row_index); }
  /// A String column `name` holding `label` on every row, added after the other columns.
  void set_file_path_column(std::optional<std::pair<NameStr, std::string>> column) { file_path_ = std::move(column); }
  void set_hive_columns(std::optional<std::vector<Series>> columns) { hive_columns_ = std::move(columns); }
  void set_slice(RowSlice slice) { slice_ = slice; }
  void set_parallel(ParquetParallelMode mode) { parallel_ = mode; }
  void set_use_statistics(bool on) { use_statistics_ = on; }
  void set_low_memory(bool on) { low_memory_ = on; }
  void set_rechunk(bool on) { rechunk_ = on; }
  /// Names of the columns to read, mapped to positions at the read.
  void set_columns(std::optional<std::vector<std::string>> names) { columns_ = std::move(names); }

  /// Checks the file against the scan's first schema (and the projected one when given) and sets
  /// the projection: SchemaMismatch "parquet file contained extra columns and no selection was
  /// given", ColumnNotFound "did not find column in file: {}" (prefixed "error with column
  /// selection, consider enabling `allow_missing_columns`: " unless allowed), SchemaMismatch "data
  /// type mismatch for column {}: expected: {}, found: {}", and with `allow_missing_columns`
  /// SchemaMismatch "dtypes differ for column {}: {} != {}", after which the first schema is the
  /// reader's own.
  Status select_by_schema(std::shared_ptr<const parquet::ArrowFieldSchema> first_schema,
                          const parquet::ArrowFieldSchema* projected_schema, bool allow_missing_columns);

  /// Reads the selection into one frame (the file-path column last, after a rechunk when asked).
  Result<DataFrame> read_to_frame();
  /// Turns the reader into a batch reader handing out frames of about `chunk_size` rows (the
  /// selection, slice, predicate, row index, hive and file-path columns carried over).
  Result<std::unique_ptr<ParquetBatchReader>> into_batch_reader(size_t chunk_size);

 private:
  // Selected projection from `columns_` when set, else the checked one.
  Result<std::optional<std::vector<size_t>>> resolved_projection();

  ::vexil::SharedBytes bytes_;
  std::shared_ptr<const File> file_;
  std::shared_ptr<const parquet::FileMetadata> metadata_;
  std::shared_ptr<const parquet::ArrowFieldSchema> schema_;
  std::optional<std::vector<std::string>> columns_;
  std::optional<std::vector<size_t>> projection_;
  std::optional<std::vector<Series>> hive_columns_;
  std::optional<ParquetRowIndex> row_index_;
  std::optional<std::pair<NameStr, std::string>> file_path_;
  RowSlice slice_{0, UINT64_MAX};
  PushedPredicateRef predicate_;
  ParquetParallelMode parallel_ = ParquetParallelMode::Auto;
  bool use_statistics_ = true;
  bool low_memory_ = false;
  bool rechunk_ = false;
};

/// The settings of one `read_parquet_file` call.
struct ParquetFileRead {
  ::vexil::SharedBytes bytes;
  RowSlice slice{0, UINT64_MAX};
  std::optional<std::vector<size_t>> projection;
  std::shared_ptr<const parquet::ArrowFieldSchema> schema;
  std::shared_ptr<const parquet::FileMetadata> metadata;
  PushedPredicateRef predicate;
  ParquetParallelMode parallel = ParquetParallelMode::Auto;
  std::optional<ParquetRowIndex> row_index;
  bool use_statistics = true;
  std::optional<std::vector<Series>> hive_columns;
};

/// Reads one file into one frame: an empty slice returns the empty frame without reading the
/// footer; a file of 2 or more row groups holds the string cache during the read; the mode is
/// resolved by `resolve_parallel_mode`.
Result<DataFrame> read_parquet_file(const ParquetFileRead& read);

/// Resolves the requested mode for `row_groups` row groups, `width` projected columns and
/// `threads` pool threads (no predicate: Auto is RowGroups when row groups outnumber the columns or
/// the threads, else Columns; Columns of one column is None).
ParquetParallelMode resolve_parallel_mode(ParquetParallelMode requested, size_t row_groups, size_t width,
                                          size_t threads, const PushedPredicate* predicate);

/// Returns a frame of no rows: the selected fields (all without a projection), the row-index column
/// first when asked, and the hive columns placed as the read places them.
Result<DataFrame> materialize_empty_frame(const std::optional<std::vector<size_t>>& projection,
                                          const parquet::ArrowFieldSchema& schema,
                                          const std::optional<std::vector<Series>>& hive_columns,
                                          const std::optional<ParquetRowIndex>& row_index);

/// Returns ComputeError "parquet: " + the footer reader's error for `bytes`.
Result<parquet::FileMetadata> read_footer(const ::vexil::SharedBytes& bytes);

}  // namespace vexil::io
