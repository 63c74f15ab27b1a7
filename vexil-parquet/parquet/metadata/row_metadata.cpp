/// Row group validation and the chunk lookup.
#include "vexil-parquet/parquet/metadata/row_metadata.h"

#include <fmt/format.h>

#include <algorithm>

namespace vexil::parquet {

namespace {

// Turns a decoded row group into validated metadata. Column count and sizes are checked first,
// then the byte range is seeded from the first chunk, and one pass over the chunks validates them,
// records their positions by top-level field and widens the range. Name lookups later turn those
// positions into pointers to the chunks. The first failure ends the build, so no partial row group
// is returned.
ParquetResult<uint64_t> non_negative(int64_t v) {
  if (v < 0) return parquet_error_from_int_conversion();
  return uint64_t(v);
}

}  // namespace

ParquetResult<std::vector<ColumnChunkMetadata>> assemble_row_group_columns(
    std::vector<format::ColumnChunk> chunks, const std::vector<std::shared_ptr<const ColumnDescriptor>>& leaves,
    absl::flat_hash_map<NameStr, RowGroupMetadata::Positions>& lookup, std::pair<uint64_t, uint64_t>& range) {
  std::vector<ColumnChunkMetadata> out;
  // Keeps both lists in bounds; try_from_thrift has already rejected a row group whose lengths
  // differ.
  const size_t n = std::min(chunks.size(), leaves.size());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(ColumnChunkMetadata chunk,
                                   ColumnChunkMetadata::try_from_thrift(leaves[i], std::move(chunks[i])));
    // Every leaf path starts with its top-level field's name.
    lookup[chunk.descriptor().path_in_schema.front()].push_back(i);
    const auto [start, end] = chunk.byte_range();
    // The range must arrive holding a real chunk's span, since a start of 0 would survive every
    // minimum. From {4, 100}, a chunk at 100..250 gives {4, 250}.
    range = {std::min(range.first, start), std::max(range.second, end)};
    out.push_back(std::move(chunk));
  }
  return out;
}

ParquetResult<RowGroupMetadata> RowGroupMetadata::try_from_thrift(const SchemaDescriptor& schema,
                                                                  format::RowGroup row_group) {
  if (row_group.columns.size() != schema.num_columns()) {
    return ParquetFormatError::out_of_spec(
        fmt::format("The number of columns in the row group ({}) must be equal to the number of columns in the "
                    "schema ({})",
                    row_group.columns.size(), schema.num_columns()));
  }
  RowGroupMetadata out;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(out.total_byte_size_, non_negative(row_group.total_byte_size));
  VEXIL_PARQUET_ASSIGN_OR_RETURN(out.num_rows_, non_negative(row_group.num_rows));
  out.column_lookup_.reserve(schema.num_columns());
  if (!row_group.columns.empty()) {
    const format::ColumnChunk& first = row_group.columns.front();
    // The first chunk is checked here ahead of its full validation because metadata_file_span
    // dereferences nothing optional unchecked but casts offsets and size to unsigned, where a
    // negative one would become huge.
    if (!first.meta_data) return ParquetFormatError::out_of_spec("Column chunk requires metadata");
    const format::ColumnMetaData& m = *first.meta_data;
    if (m.total_compressed_size < 0 || m.data_page_offset < 0 ||
        (m.dictionary_page_offset && *m.dictionary_page_offset < 0)) {
      return parquet_error_from_int_conversion();
    }
    out.full_byte_range_ = metadata_file_span(m);
  }
  out.sorting_columns_ = std::move(row_group.sorting_columns);
  VEXIL_PARQUET_ASSIGN_OR_RETURN(std::vector<ColumnChunkMetadata> columns,
                                 assemble_row_group_columns(std::move(row_group.columns), schema.columns(),
                                                            out.column_lookup_, out.full_byte_range_));
  out.columns_ = std::make_shared<const std::vector<ColumnChunkMetadata>>(std::move(columns));
  return out;
}

std::optional<std::vector<const ColumnChunkMetadata*>> RowGroupMetadata::columns_under_root(
    std::string_view name) const {
  auto it = column_lookup_.find(name);
  if (it == column_lookup_.end()) return std::nullopt;
  std::vector<const ColumnChunkMetadata*> out;
  out.reserve(it->second.size());
  // The pointers lead into the shared chunk array, so they stay valid only while some copy of this
  // row group keeps it alive.
  for (size_t pos : it->second) out.push_back(&(*columns_)[pos]);
  return out;
}

}  // namespace vexil::parquet
