/// Footer validation into the file metadata model.
#include "vexil-parquet/parquet/metadata/file_metadata.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <tuple>

#include "vexil-error/debug_text.h"
#include "vexil-parquet/parquet/schema/io_thrift/from_thrift.h"

namespace vexil::parquet {

std::vector<ColumnOrder> column_orders_of(const SchemaDescriptor& schema, size_t count) {
  std::vector<ColumnOrder> out;
  const size_t n = std::min(count, schema.num_columns());
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(ColumnOrder{ColumnOrder::Kind::TypeDefinedOrder,
                              sort_order(schema.column(i).descriptor.primitive_type)});
  }
  return out;
}

ParquetResult<FileMetadata> FileMetadata::try_from_thrift(format::FileMetaData metadata) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(SchemaNode root, schema_from_thrift(metadata.schema));
  VEXIL_PARQUET_ASSIGN_OR_RETURN(SchemaDescriptor schema, SchemaDescriptor::try_from_type(std::move(root)));
  std::vector<RowGroupMetadata> row_groups;
  row_groups.reserve(metadata.row_groups.size());
  uint64_t max_height = 0;
  uint64_t group_rows = 0;
  bool group_rows_overflow = false;
  for (format::RowGroup& rg : metadata.row_groups) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(RowGroupMetadata g, RowGroupMetadata::try_from_thrift(schema, std::move(rg)));
    max_height = std::max(max_height, g.num_rows());
    group_rows_overflow |= __builtin_add_overflow(group_rows, g.num_rows(), &group_rows);
    row_groups.push_back(std::move(g));
  }
  std::optional<std::vector<ColumnOrder>> orders;
  if (metadata.column_orders) {
    // A column order added to the format after this reader: the file is valid, its statistics
    // follow an order this reader cannot check.
    const size_t n = std::min(metadata.column_orders->size(), schema.num_columns());
    for (size_t i = 0; i < n; ++i) {
      if (const auto* unknown = std::get_if<format::UnknownColumnOrder>(&(*metadata.column_orders)[i])) {
        std::string path;
        for (const NameStr& part : schema.column(i).path_in_schema) {
          if (!path.empty()) path += '.';
          path += part.view();
        }
        // IEEE_754_TOTAL_ORDER is member 2; any other id is one the format does not define.
        const std::string order = unknown->id == 2
                                      ? std::string("the column order IEEE_754_TOTAL_ORDER")
                                      : fmt::format("an unknown column order (id {})", unknown->id);
        return ParquetFormatError::feature_not_supported(
            fmt::format("column '{}' has {}, which is not read", escape_controls(path), order));
      }
    }
    orders = column_orders_of(schema, metadata.column_orders->size());
  }
  if (metadata.num_rows < 0) return parquet_error_from_int_conversion();
  // Some old writers leave the file's count at 0 over row groups that hold rows: the row groups
  // are the count then, so no row is dropped.
  if (metadata.num_rows == 0 && !group_rows_overflow && group_rows <= uint64_t(INT64_MAX)) {
    metadata.num_rows = int64_t(group_rows);
  }
  // Readers size and slice by the file's count: one the row groups do not add up to would return
  // fewer (or more) rows than the file holds, silently.
  if (group_rows_overflow || group_rows != uint64_t(metadata.num_rows)) {
    return ParquetFormatError::out_of_spec(
        fmt::format("the file declares {} rows but its row groups hold {}", metadata.num_rows,
                    group_rows_overflow ? std::string("2^64 or more") : std::to_string(group_rows)));
  }
  return FileMetadata{metadata.version,
                      uint64_t(metadata.num_rows),
                      max_height,
                      std::move(metadata.created_by),
                      std::move(row_groups),
                      std::move(metadata.key_value_metadata),
                      std::move(schema),
                      std::move(orders)};
}

ParquetResult<void> FileMetadata::check_chunk_ranges(uint64_t file_size) const {
  for (const RowGroupMetadata& rg : row_groups) {
    for (const ColumnChunkMetadata& c : rg.columns()) {
      const auto [start, end] = c.byte_range();
      if (end > file_size) {
        return ParquetFormatError::out_of_spec(
            fmt::format("Column chunk byte range {}..{} lies outside the file of {} bytes", start, end, file_size));
      }
    }
  }
  return {};
}

namespace {

// A chunk's bytes [start, end) and its place in the footer.
struct ChunkSpan {
  uint64_t start;
  uint64_t end;
  size_t group;
  size_t column;
};

std::string chunk_name(const FileMetadata& md, const ChunkSpan& s) {
  std::string path;
  for (const NameStr& part :
       md.row_groups[s.group].columns()[s.column].descriptor().path_in_schema) {
    if (!path.empty()) path += '.';
    path += part.view();
  }
  return fmt::format("{} in row group {} (bytes {}..{})", escape_controls(path), s.group + 1,
                     s.start, s.end);
}

}  // namespace

ParquetResult<void> FileMetadata::check_chunk_spans(uint64_t footer_start) const {
  size_t count = 0;
  for (const RowGroupMetadata& rg : row_groups) count += rg.columns().size();
  std::vector<ChunkSpan> spans;
  spans.reserve(count);
  for (size_t g = 0; g < row_groups.size(); ++g) {
    const std::vector<ColumnChunkMetadata>& columns = row_groups[g].columns();
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].column_chunk().file_path) continue;
      const auto [start, end] = columns[i].byte_range();
      if (start == end) continue;
      const ChunkSpan span{start, end, g, i};
      if (end > footer_start) {
        return ParquetFormatError::out_of_spec(
            fmt::format("The column chunk of {} runs into the footer, which starts at byte {}",
                        chunk_name(*this, span), footer_start));
      }
      spans.push_back(span);
    }
  }
  // Writers store chunks in file order, so the sort is rarely needed; ties go in footer order.
  const auto before = [](const ChunkSpan& x, const ChunkSpan& y) {
    return std::tie(x.start, x.group, x.column) < std::tie(y.start, y.group, y.column);
  };
  if (!std::is_sorted(spans.begin(), spans.end(), before))
    std::sort(spans.begin(), spans.end(), before);
  // Up to the first shared byte the spans are disjoint, so the previous one reaches furthest.
  for (size_t k = 1; k < spans.size(); ++k) {
    const ChunkSpan& prev = spans[k - 1];
    const ChunkSpan& next = spans[k];
    if (next.start < prev.end) {
      // Named in footer order.
      const bool in_order = std::tie(prev.group, prev.column) < std::tie(next.group, next.column);
      return ParquetFormatError::out_of_spec(fmt::format(
          "The column chunks of {} and of {} share bytes",
          chunk_name(*this, in_order ? prev : next), chunk_name(*this, in_order ? next : prev)));
    }
  }
  return {};
}

}  // namespace vexil::parquet
