/// Laying out one Parquet file: the leading magic, the row groups in the order they come, the page
/// indexes, the footer with "ARROW:schema", its length and the closing magic.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"
#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"
#include "vexil-parquet/parquet/page/page.h"
#include "vexil-parquet/parquet/write/page_writer.h"
#include "vexil-schema/schema.h"

namespace vexil::parquet {

/// One row group ready for the file: per leaf column, in schema order, its compressed pages in
/// the order they are to be written.
using EncodedRowGroup = std::vector<std::vector<RawPage>>;

/// Writes one file front to back, never seeking: every offset it records is the running count of
/// bytes written. Not shared: one thread at a time (callers serialise access).
class ParquetFileWriter {
 public:
  enum class Phase : uint8_t { NotStarted, Started, Finished };

  ParquetFileWriter(std::unique_ptr<format::ByteSink> output, SchemaDescriptor parquet_schema,
                    IndexedSchema<arrow::Field> arrow_schema, PageWriteOptions options,
                    std::optional<std::string> created_by);

  /// Writes "PAR1"; InvalidParameter "Start cannot be called twice" once bytes were written.
  ParquetResult<void> start();
  /// Writes one row group at the current offset (starting the file first); a failed row group is
  /// not recorded. A write after `end` is refused (InvalidParameter "Write cannot be called after
  /// End"). Errors are ComputeError "parquet: " + the Parquet layer's text.
  Status write(EncodedRowGroup row_group);
  /// Writes the column indexes (when minimum, maximum and null count are all computed, for the
  /// chunks whose pages all have an upper bound: see column_index_applies), the offset
  /// indexes, the footer with `key_values` followed by "ARROW:schema", its length and "PAR1", then
  /// flushes the output; returns the file's size. A second call fails with "End cannot be called
  /// twice".
  Result<uint64_t> end(std::optional<std::vector<format::KeyValue>> key_values);

  uint64_t bytes_written() const { return bytes_written_; }
  Phase phase() const { return phase_; }
  /// The row groups written so far (once ended, those of the footer).
  const std::vector<format::RowGroup>& row_groups() const { return footer_ ? footer_->row_groups : row_groups_; }
  /// The footer as written by `end`.
  const std::optional<format::FileMetaData>& footer() const { return footer_; }
  const SchemaDescriptor& schema() const { return parquet_schema_; }
  const PageWriteOptions& options() const { return options_; }

 private:
  ParquetResult<void> write_row_group(EncodedRowGroup row_group);
  ParquetResult<uint64_t> write_end(std::optional<std::vector<format::KeyValue>> key_values);
  ParquetResult<void> write_bytes(std::span<const uint8_t> bytes);

  std::unique_ptr<format::ByteSink> output_;
  SchemaDescriptor parquet_schema_;
  IndexedSchema<arrow::Field> arrow_schema_;
  PageWriteOptions options_;
  std::optional<std::string> created_by_;
  uint64_t bytes_written_ = 0;
  std::vector<format::RowGroup> row_groups_;
  std::vector<std::vector<std::vector<PageWriteRecord>>> page_records_;
  Phase phase_ = Phase::NotStarted;
  std::optional<format::FileMetaData> footer_;
};

}  // namespace vexil::parquet
