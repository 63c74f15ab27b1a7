/// Validated metadata of one row group: its column chunks in leaf order, the lookup of chunks by
/// top-level field, and the byte span of all its chunks.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/inlined_vector.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet/parquet/metadata/column_chunk_metadata.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"

namespace vexil::parquet {

/// A row group of a footer. Copies share the chunk array; immutable after construction.
class RowGroupMetadata {
 public:
  /// Positions of the chunks under one top-level field, ascending (one position kept inline).
  using Positions = absl::InlinedVector<size_t, 1>;

  /// Checks the column count against the schema's leaves ("The number of columns in the row group
  /// ({}) must be equal to the number of columns in the schema ({})"), the sizes and every chunk.
  static ParquetResult<RowGroupMetadata> try_from_thrift(const SchemaDescriptor& schema, format::RowGroup row_group);

  /// Returns the chunks in leaf order (chunk i belongs to leaf i).
  const std::vector<ColumnChunkMetadata>& columns() const { return *columns_; }
  uint64_t num_rows() const { return num_rows_; }
  uint64_t total_byte_size() const { return total_byte_size_; }
  /// Returns [smallest chunk start, largest chunk end); [0, 0) without chunks.
  std::pair<uint64_t, uint64_t> full_byte_range() const { return full_byte_range_; }
  const std::optional<std::vector<format::SortingColumn>>& sorting_columns() const { return sorting_columns_; }

  /// Returns the chunks under the top-level field `name` in position order, or nothing when the
  /// row group has no chunk under that name.
  std::optional<std::vector<const ColumnChunkMetadata*>> columns_under_root(std::string_view name) const;
  /// Returns the lookup of chunk positions by top-level field name.
  const absl::flat_hash_map<NameStr, Positions>& column_lookup() const { return column_lookup_; }

 private:
  RowGroupMetadata() = default;
  std::shared_ptr<const std::vector<ColumnChunkMetadata>> columns_;
  absl::flat_hash_map<NameStr, Positions> column_lookup_;
  uint64_t num_rows_ = 0;
  uint64_t total_byte_size_ = 0;
  std::pair<uint64_t, uint64_t> full_byte_range_{0, 0};
  std::optional<std::vector<format::SortingColumn>> sorting_columns_;
};

/// Builds the chunks of a row group from its thrift chunks and the schema's leaves, position by
/// position: each chunk is validated, registered under its top-level field in `lookup`, and
/// widens `range`. Stops at the first invalid chunk. The lists must have the same length.
ParquetResult<std::vector<ColumnChunkMetadata>> assemble_row_group_columns(
    std::vector<format::ColumnChunk> chunks, const std::vector<std::shared_ptr<const ColumnDescriptor>>& leaves,
    absl::flat_hash_map<NameStr, RowGroupMetadata::Positions>& lookup, std::pair<uint64_t, uint64_t>& range);

}  // namespace vexil::parquet
