/// Validated metadata of one column chunk: the thrift chunk with its leaf, and the accessors the
/// page reader and the read path use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"

namespace vexil::parquet {

/// The engine's typed statistics of a chunk or page (defined with the statistics conversions).
class Statistics;

/// A column chunk as decoded, paired with its leaf. Built only by `try_from_thrift`, which makes
/// the accessors infallible: `meta_data` is present, sizes and offsets are non-negative and the
/// codec is one of the eight known ones. Immutable; cheap to share.
class ColumnChunkMetadata {
 public:
  /// Checks, in order: "Column chunk requires metadata"; a negative `total_compressed_size`,
  /// present `dictionary_page_offset` or `data_page_offset` ("Number must be zero or positive:
  /// ..."); a codec outside 0..7 ("Thrift out of range"); a `dictionary_page_offset` after
  /// `data_page_offset` ("The dictionary page offset {} of column {} lies after its data page
  /// offset {}"), unless the chunk holds no values and its `data_page_offset` is 0.
  static ParquetResult<ColumnChunkMetadata> try_from_thrift(std::shared_ptr<const ColumnDescriptor> column_descr,
                                                            format::ColumnChunk column_chunk);

  const format::ColumnChunk& column_chunk() const { return column_chunk_; }
  const format::ColumnMetaData& metadata() const { return *column_chunk_.meta_data; }
  const ColumnDescriptor& descriptor() const { return *column_descr_; }
  const std::shared_ptr<const ColumnDescriptor>& descriptor_ptr() const { return column_descr_; }

  /// Returns [start, end) in the file: from the dictionary page offset when present and not 0
  /// (an offset of 0 means no dictionary page), else the data page offset, for
  /// `total_compressed_size` bytes.
  std::pair<uint64_t, uint64_t> byte_range() const;
  /// Returns `num_values` as stored (not checked).
  int64_t num_values() const { return metadata().num_values; }
  PageCodec compression() const { return PageCodec(int32_t(metadata().codec)); }
  /// Returns the chunk's typed statistics, absent without thrift statistics; malformed bounds fail
  /// (statistics_from_thrift), NaN bounds of float columns are dropped.
  ParquetResult<std::optional<std::shared_ptr<const Statistics>>> statistics() const;

 private:
  ColumnChunkMetadata(std::shared_ptr<const ColumnDescriptor> d, format::ColumnChunk c)
      : column_chunk_(std::move(c)), column_descr_(std::move(d)) {}
  format::ColumnChunk column_chunk_;
  std::shared_ptr<const ColumnDescriptor> column_descr_;
};

/// Returns the byte range of a bare ColumnMetaData (same rule as ColumnChunkMetadata::byte_range).
std::pair<uint64_t, uint64_t> metadata_file_span(const format::ColumnMetaData& metadata);

}  // namespace vexil::parquet
