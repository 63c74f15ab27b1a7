/// Page header records: PageHeader and the nested header of each kind of page, with their reader.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-parquet-format/parquet_format/column_chunk.h"

namespace vexil::parquet::format {

/// Header of a data page of the first version.
struct DataPageHeader {
  int32_t num_values = 0;
  Encoding encoding = Encoding::PLAIN;
  Encoding definition_level_encoding = Encoding::PLAIN;
  Encoding repetition_level_encoding = Encoding::PLAIN;
  std::optional<Statistics> statistics;
};

/// An index page's header; it has no fields.
struct IndexPageHeader {};

/// Header of a dictionary page.
struct DictionaryPageHeader {
  int32_t num_values = 0;
  Encoding encoding = Encoding::PLAIN;
  std::optional<bool> is_sorted;
};

/// Header of a data page of the second version: the level sections stand uncompressed in front
/// of the values, with the byte lengths given here.
struct DataPageHeaderV2 {
  int32_t num_values = 0;
  int32_t num_nulls = 0;
  int32_t num_rows = 0;
  Encoding encoding = Encoding::PLAIN;
  int32_t definition_levels_byte_length = 0;
  int32_t repetition_levels_byte_length = 0;
  /// Absent stays absent; the page expansion reads absent as compressed.
  std::optional<bool> is_compressed;
  std::optional<Statistics> statistics;
};

/// The header in front of every page's body. The reader keeps every value as read: the page type
/// need not agree with the nested header present, and sizes may be negative (the page layer checks
/// them).
struct PageHeader {
  PageType type_ = PageType::DATA_PAGE;
  int32_t uncompressed_page_size = 0;
  int32_t compressed_page_size = 0;
  std::optional<int32_t> crc;
  std::optional<DataPageHeader> data_page_header;
  std::optional<IndexPageHeader> index_page_header;
  std::optional<DictionaryPageHeader> dictionary_page_header;
  std::optional<DataPageHeaderV2> data_page_header_v2;
};

/// Reads one PageHeader; on success the decoder stands on the first byte of the page's body.
/// Unknown fields are skipped, repeated fields keep their last value, and a nested header's
/// required fields are checked when its struct ends ("missing required field X.y").
ThriftResult<PageHeader> read_page_header(CompactDecoder& dec);

ThriftResult<DataPageHeader> read_data_page_header(CompactDecoder& dec);
ThriftResult<DataPageHeaderV2> read_data_page_header_v2(CompactDecoder& dec);
ThriftResult<DictionaryPageHeader> read_dictionary_page_header(CompactDecoder& dec);
ThriftResult<IndexPageHeader> read_index_page_header(CompactDecoder& dec);

}  // namespace vexil::parquet::format
