/// The column reader entry.
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"

namespace vexil::parquet {

ColumnPages column_pages_new(SharedBytes chunk_bytes, const ColumnChunkMetadata& chunk) {
  return ColumnPages(column_page_reader_from_meta(std::move(chunk_bytes), chunk,
                                                  ColumnPageReader::kNoPageLimit));
}

Result<arrow::ArrayRef> decode_column(std::vector<ColumnPages>, std::vector<const PrimitiveType*>,
                                      const arrow::Field&, std::optional<RowFilter>) {
  return EngineError::invalid_operation("decoding Parquet columns is not built yet");
}

Result<arrow::ArrayRef> decode_field_from_chunks(std::vector<ChunkBytes>, const arrow::Field&,
                                                 std::optional<RowFilter>, uint64_t) {
  return EngineError::invalid_operation("decoding Parquet columns is not built yet");
}

}  // namespace vexil::parquet
