/// Column chunk bytes out of a column store.
#include "vexil-io/parquet/read/column_store.h"

#include <fmt/format.h>

#include "vexil-error/macros.h"
#include "vexil-parquet/parquet/error.h"

namespace vexil::io {

Result<parquet::ChunkBytes> column_chunk_bytes(const ColumnStore& store,
                                               const parquet::ColumnChunkMetadata& chunk) {
  if (chunk.column_chunk().file_path) {
    return parquet::parquet_error_to_engine_error(
        parquet::ParquetFormatError::feature_not_supported(
            "column chunks in other files (file_path) are not supported"));
  }
  // The offsets and size are non-negative 63-bit numbers (checked with the footer): no overflow.
  const auto [start, end] = chunk.byte_range();
  if (const ::vexil::SharedBytes* file = store.file_bytes()) {
    // The footer reader checked every range against the file, but the metadata may come from an
    // earlier read: the range is checked again against these bytes.
    if (start > end || end > file->size()) {
      return parquet::parquet_error_to_engine_error(parquet::ParquetFormatError::out_of_spec(
          fmt::format("Column chunk byte range {}..{} lies outside the file of {} bytes", start,
                      end, file->size())));
    }
    return parquet::ChunkBytes{&chunk, file->subslice(size_t(start), size_t(end))};
  }
  if (start == end) return parquet::ChunkBytes{&chunk, ::vexil::SharedBytes()};
  auto it = store.chunks().find(start);
  if (it == store.chunks().end()) {
    return EngineError::compute(
        "mmap_columns: column with start {} must be prefetched in ColumnStore.", start);
  }
  return parquet::ChunkBytes{&chunk, it->second};
}

Result<std::vector<parquet::ChunkBytes>> mmap_columns(
    const ColumnStore& store, const std::vector<const parquet::ColumnChunkMetadata*>& chunks) {
  std::vector<parquet::ChunkBytes> out;
  out.reserve(chunks.size());
  for (const parquet::ColumnChunkMetadata* c : chunks) {
    VEXIL_ASSIGN_OR_RETURN(parquet::ChunkBytes bytes, column_chunk_bytes(store, *c));
    out.push_back(std::move(bytes));
  }
  return out;
}

}  // namespace vexil::io
