/// The one object through which a file sink writes a Parquet file: encoding frames into finished
/// row groups needs no lock, writing them and the footer goes through one lock around the file
/// writer.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-io/parquet/write/options.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/write/file_writer.h"

namespace vexil::io {

using parquet::EncodedRowGroup;

/// Encodes one record batch's arrays (one per top-level field, in schema order; surplus entries of
/// the longer list are ignored) into one row group: every leaf's pages encoded and compressed.
/// The first encoding error is returned.
Result<EncodedRowGroup> serialize_row_group(std::span<const arrow::ArrayRef> arrays,
                                            std::span<const parquet::SchemaNode> parquet_types,
                                            std::span<const std::vector<parquet::Encoding>> encodings,
                                            const parquet::PageWriteOptions& options);

/// Shared by every copy of a sink and its writer thread. The schema, encodings and options never
/// change after construction and are read without the lock; the file writer sits behind it.
class ParquetBatchedWriter {
 public:
  /// Builds the Arrow schema (newest level), the Parquet schema (root "root") and the encodings of
  /// `schema`, over an output the writer takes; created_by "Vexil", format version 1. A type the
  /// Parquet schema cannot hold returns the converter's error.
  static Result<std::shared_ptr<ParquetBatchedWriter>> try_new(std::unique_ptr<parquet::format::ByteSink> output,
                                                               const Schema& schema, ParquetWriteOptions options);

  /// Encodes `frame` into one row group per record batch with rows, without the lock (any thread).
  /// Columns whose chunks are not aligned are aligned on a copy first.
  Result<std::vector<EncodedRowGroup>> encode_frame(const DataFrame& frame) const;

  /// Writes the row groups in list order under the lock; at the first failure the rest are
  /// released unwritten and the error returned.
  Status write_row_groups(std::vector<EncodedRowGroup> row_groups);
  /// Writes the footer under the lock and returns the file size; a second call fails with
  /// "parquet: Invalid parameter: End cannot be called twice".
  Result<uint64_t> finish();

  const ArrowSchema& arrow_schema() const { return arrow_schema_; }
  const parquet::SchemaDescriptor& parquet_schema() const { return parquet_schema_; }
  const std::vector<std::vector<parquet::Encoding>>& encodings() const { return encodings_; }
  const parquet::PageWriteOptions& options() const { return options_; }

 private:
  ParquetBatchedWriter(ArrowSchema arrow_schema, parquet::SchemaDescriptor parquet_schema,
                       std::vector<std::vector<parquet::Encoding>> encodings, parquet::PageWriteOptions options,
                       std::unique_ptr<parquet::ParquetFileWriter> writer)
      : arrow_schema_(std::move(arrow_schema)),
        parquet_schema_(std::move(parquet_schema)),
        encodings_(std::move(encodings)),
        options_(options),
        writer_(std::move(writer)) {}

  ArrowSchema arrow_schema_;
  parquet::SchemaDescriptor parquet_schema_;
  std::vector<std::vector<parquet::Encoding>> encodings_;
  parquet::PageWriteOptions options_;
  std::mutex mutex_;
  std::unique_ptr<parquet::ParquetFileWriter> writer_;
};

}  // namespace vexil::io
