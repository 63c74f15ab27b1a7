/// Column chunk validation and accessors.
#include "vexil-parquet/parquet/metadata/column_chunk_metadata.h"

#include <fmt/format.h>

#include "vexil-parquet/parquet/statistics/statistics.h"

namespace vexil::parquet {

ParquetResult<ColumnChunkMetadata> ColumnChunkMetadata::try_from_thrift(
    std::shared_ptr<const ColumnDescriptor> column_descr, format::ColumnChunk column_chunk) {
  if (!column_chunk.meta_data) return ParquetFormatError::out_of_spec("Column chunk requires metadata");
  const format::ColumnMetaData& m = *column_chunk.meta_data;
  if (m.total_compressed_size < 0 || (m.dictionary_page_offset && *m.dictionary_page_offset < 0) ||
      m.data_page_offset < 0) {
    return parquet_error_from_int_conversion();
  }
  if (!page_codec_from_i32(int32_t(m.codec))) return ParquetFormatError::out_of_spec("Thrift out of range");
  // A dictionary page comes before the data pages: an offset after them would read the chunk
  // from a later one's pages (0 means no dictionary page). A chunk of no values may have no data
  // page, its data page offset 0 then: writers leave a table of no rows so.
  const bool no_data_page = m.num_values == 0 && m.data_page_offset == 0;
  if (m.dictionary_page_offset && *m.dictionary_page_offset > m.data_page_offset && !no_data_page) {
    return ParquetFormatError::out_of_spec(
        fmt::format("The dictionary page offset {} of column {} lies after its data page offset {}",
                    *m.dictionary_page_offset, column_descr->descriptor.primitive_type.field_info.name.view(),
                    m.data_page_offset));
  }
  return ColumnChunkMetadata(std::move(column_descr), std::move(column_chunk));
}

std::pair<uint64_t, uint64_t> metadata_file_span(const format::ColumnMetaData& metadata) {
  // An offset of 0 points at the file's magic bytes, never at a page: old writers store it for a
  // chunk without a dictionary page.
  const std::optional<int64_t>& dictionary = metadata.dictionary_page_offset;
  const uint64_t start = uint64_t(dictionary && *dictionary != 0 ? *dictionary : metadata.data_page_offset);
  return {start, start + uint64_t(metadata.total_compressed_size)};
}

std::pair<uint64_t, uint64_t> ColumnChunkMetadata::byte_range() const { return metadata_file_span(metadata()); }

ParquetResult<std::optional<std::shared_ptr<const Statistics>>> ColumnChunkMetadata::statistics() const {
  if (!metadata().statistics) return std::optional<std::shared_ptr<const Statistics>>();
  VEXIL_PARQUET_ASSIGN_OR_RETURN(Statistics s,
                                 statistics_from_thrift(*metadata().statistics, descriptor().descriptor.primitive_type));
  // Other writers may store NaN bounds of float columns; they bound nothing.
  drop_nan_bounds(s);
  return std::optional<std::shared_ptr<const Statistics>>(std::make_shared<const Statistics>(std::move(s)));
}

}  // namespace vexil::parquet
