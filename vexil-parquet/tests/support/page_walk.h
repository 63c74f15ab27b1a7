/// Test and fuzz support: reads the footer of a file in memory, then every page of every column
/// chunk, expanding each to its declared uncompressed size.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>

#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/parquet/read/metadata.h"

namespace vexil::parquet::testing {

/// What a walk over a file's pages met.
struct PageWalk {
  uint64_t chunks = 0;
  uint64_t dict_pages = 0;
  uint64_t v1_pages = 0;
  uint64_t v2_pages = 0;
  uint64_t uncompressed_bytes = 0;
  std::map<std::string, uint64_t> codecs;     // chunks per codec
  std::map<std::string, uint64_t> encodings;  // data pages per value encoding
};

/// Reads every page of the column chunk `bytes` of `chunk`: the leading dictionary page, then the
/// data pages, each expanded and checked to hold exactly its declared size.
inline ParquetResult<void> walk_chunk(SharedBytes bytes, const ColumnChunkMetadata& chunk,
                                      PageWalk& walk) {
  ColumnPageReader reader =
      column_page_reader_from_meta(std::move(bytes), chunk, ColumnPageReader::kNoPageLimit);
  ++walk.chunks;
  ++walk.codecs[std::string(page_codec_name(chunk.compression()))];
  VEXIL_PARQUET_ASSIGN_OR_RETURN(std::optional<ExpandedDictPage> dict,
                                 next_dict_page_expanded(reader));
  if (dict) {
    ++walk.dict_pages;
    walk.uncompressed_bytes += dict->bytes().size();
  }
  PageDecompressor pages(std::move(reader));
  uint64_t values = 0;
  for (;;) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(std::optional<RawDataPage> raw, page_reader_next(pages.reader));
    if (!raw) break;
    const uint64_t declared = raw->uncompressed_page_size;
    const bool v2 = std::holds_alternative<format::DataPageHeaderV2>(raw->header);
    const int32_t enc = data_header_encoding(raw->header);
    VEXIL_PARQUET_ASSIGN_OR_RETURN(ExpandedDataPage page, expand_data_page(std::move(*raw), pages));
    if (page.bytes().size() != declared) {
      return ParquetFormatError::out_of_spec("expanded page size differs from the declared size");
    }
    ++(v2 ? walk.v2_pages : walk.v1_pages);
    auto e = encoding_of_thrift(enc);
    ++walk.encodings[e ? std::string(encoding_name(*e)) : "unknown"];
    walk.uncompressed_bytes += declared;
    values += uint64_t(std::max(0, page.num_values()));
    recycle_page_buffer(pages, std::move(page));
  }
  if (int64_t(values) < chunk.num_values()) {
    return ParquetFormatError::out_of_spec(
        "the data pages hold fewer values than the chunk declares");
  }
  return {};
}

/// Reads the footer of `file` and every page of every column chunk.
inline ParquetResult<PageWalk> walk_file(std::span<const uint8_t> file) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(FileMetadata md, read_file_metadata(file));
  PageWalk walk;
  for (const RowGroupMetadata& rg : md.row_groups) {
    for (const ColumnChunkMetadata& chunk : rg.columns()) {
      const auto [start, end] = chunk.byte_range();
      if (start > end || end > file.size()) {
        return ParquetFormatError::out_of_spec("column chunk outside the file");
      }
      VEXIL_PARQUET_TRY(
          walk_chunk(SharedBytes::borrowed(file.subspan(start, end - start)), chunk, walk));
    }
  }
  return walk;
}

}  // namespace vexil::parquet::testing
