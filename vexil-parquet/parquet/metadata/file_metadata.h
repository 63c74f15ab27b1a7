/// The engine's validated model of a Parquet footer.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet/parquet/metadata/row_metadata.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"
#include "vexil-parquet/parquet/metadata/sort.h"

namespace vexil::parquet {

/// A file's footer: version, row counts, creator, row groups, key-value metadata, schema and
/// column orders. Immutable after construction; share it behind one std::shared_ptr.
struct FileMetadata {
  int32_t version = 0;
  uint64_t num_rows = 0;
  /// The largest row count of a row group; 0 without row groups.
  uint64_t max_row_group_height = 0;
  std::optional<std::string> created_by;
  std::vector<RowGroupMetadata> row_groups;
  std::optional<std::vector<format::KeyValue>> key_value_metadata;
  SchemaDescriptor schema_descr;
  /// Present when the footer has column orders: one per leaf, for the first min(stored, leaves).
  std::optional<std::vector<ColumnOrder>> column_orders;

  /// Validates a decoded footer: schema, then row groups, column orders and the row count. The
  /// encryption fields are dropped.
  static ParquetResult<FileMetadata> try_from_thrift(format::FileMetaData metadata);

  /// Returns the schema's leaves.
  const SchemaDescriptor& schema() const { return schema_descr; }
  /// Fails with OutOfSpec when a column chunk's bytes reach past `file_size` ("Column chunk byte
  /// range {}..{} lies outside the file of {} bytes"), so no chunk is ever cut out of the file
  /// beyond its end.
  ParquetResult<void> check_chunk_ranges(uint64_t file_size) const;
  /// Fails with OutOfSpec when the bytes of a column chunk run past `footer_start` ("The column
  /// chunk of {} in row group {} (bytes {}..{}) runs into the footer, which starts at byte {}"), or
  /// when two chunks of any row groups share bytes ("The column chunks of {} in row group {}
  /// (bytes {}..{}) and of {} in row group {} (bytes {}..{}) share bytes"): a chunk whose offsets
  /// point into another would read that one's pages as its own. Chunks of no bytes, and chunks in
  /// other files, are passed over. O(n log n) in the chunk count; O(n) when the chunks are stored
  /// in file order.
  ParquetResult<void> check_chunk_spans(uint64_t footer_start) const;
};

/// Returns one column order per leaf for the first `count` leaves (capped at the leaf count).
std::vector<ColumnOrder> column_orders_of(const SchemaDescriptor& schema, size_t count);

}  // namespace vexil::parquet
