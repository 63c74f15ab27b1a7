/// Column chunk records of the Parquet footer: ColumnChunk, ColumnMetaData, Statistics,
/// PageEncodingStats, SizeStatistics, KeyValue and the column crypto union, with their readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vexil-parquet-format/parquet_format/schema.h"

namespace vexil::parquet::format {

/// Encoding of a page's values or levels (value 1 has no constant).
enum class Encoding : int32_t {
  PLAIN = 0,
  PLAIN_DICTIONARY = 2,
  RLE = 3,
  BIT_PACKED = 4,
  DELTA_BINARY_PACKED = 5,
  DELTA_LENGTH_BYTE_ARRAY = 6,
  DELTA_BYTE_ARRAY = 7,
  RLE_DICTIONARY = 8,
  BYTE_STREAM_SPLIT = 9,
};

/// Codec of a column chunk's pages.
enum class CompressionCodec : int32_t {
  UNCOMPRESSED = 0,
  SNAPPY = 1,
  GZIP = 2,
  LZO = 3,
  BROTLI = 4,
  LZ4 = 5,
  ZSTD = 6,
  LZ4_RAW = 7,
};

/// Kind of a page.
enum class PageType : int32_t { DATA_PAGE = 0, INDEX_PAGE = 1, DICTIONARY_PAGE = 2, DATA_PAGE_V2 = 3 };

/// Returns the debug form of a page type: "PageType(3)".
std::string page_type_debug(PageType t);

/// Minimum, maximum and counts of a column chunk or page; every field optional. Bounds are the
/// plain-encoded bytes as stored.
struct Statistics {
  std::optional<std::vector<uint8_t>> max;
  std::optional<std::vector<uint8_t>> min;
  std::optional<int64_t> null_count;
  std::optional<int64_t> distinct_count;
  std::optional<std::vector<uint8_t>> max_value;
  std::optional<std::vector<uint8_t>> min_value;
  std::optional<bool> is_max_value_exact;
  std::optional<bool> is_min_value_exact;
};

struct PageEncodingStats {
  PageType page_type = PageType::DATA_PAGE;
  Encoding encoding = Encoding::PLAIN;
  int32_t count = 0;
};

struct SizeStatistics {
  std::optional<int64_t> unencoded_byte_array_data_bytes;
  std::optional<std::vector<int64_t>> repetition_level_histogram;
  std::optional<std::vector<int64_t>> definition_level_histogram;
};

/// One application key-value pair.
struct KeyValue {
  std::string key;
  std::optional<std::string> value;
};

struct EncryptionWithFooterKey {};
struct EncryptionWithColumnKey {
  std::vector<std::string> path_in_schema;
  std::optional<std::vector<uint8_t>> key_metadata;
};
/// How a column is encrypted; read and carried, never used to decrypt.
using ColumnCryptoMetaData = std::variant<EncryptionWithFooterKey, EncryptionWithColumnKey>;

struct ColumnMetaData {
  Type type_ = Type::BOOLEAN;
  std::vector<Encoding> encodings;
  std::vector<std::string> path_in_schema;
  CompressionCodec codec = CompressionCodec::UNCOMPRESSED;
  int64_t num_values = 0;
  int64_t total_uncompressed_size = 0;
  int64_t total_compressed_size = 0;
  std::optional<std::vector<KeyValue>> key_value_metadata;
  int64_t data_page_offset = 0;
  std::optional<int64_t> index_page_offset;
  std::optional<int64_t> dictionary_page_offset;
  std::optional<Statistics> statistics;
  std::optional<std::vector<PageEncodingStats>> encoding_stats;
  std::optional<int64_t> bloom_filter_offset;
  std::optional<int32_t> bloom_filter_length;
  std::optional<SizeStatistics> size_statistics;
};

struct ColumnChunk {
  std::optional<std::string> file_path;
  int64_t file_offset = 0;
  std::optional<ColumnMetaData> meta_data;
  std::optional<int64_t> offset_index_offset;
  std::optional<int32_t> offset_index_length;
  std::optional<int64_t> column_index_offset;
  std::optional<int32_t> column_index_length;
  std::optional<ColumnCryptoMetaData> crypto_metadata;
  std::optional<std::vector<uint8_t>> encrypted_column_metadata;
};

/// Readers: the decoder stands at the record's struct; after a success, behind its stop byte.
/// The Statistics reader also serves the data page headers.
ThriftResult<Statistics> read_statistics(CompactDecoder& dec);
ThriftResult<PageEncodingStats> read_page_encoding_stats(CompactDecoder& dec);
ThriftResult<SizeStatistics> read_size_statistics(CompactDecoder& dec);
ThriftResult<KeyValue> read_key_value(CompactDecoder& dec);
ThriftResult<ColumnCryptoMetaData> read_column_crypto_metadata(CompactDecoder& dec);
ThriftResult<ColumnMetaData> read_column_metadata(CompactDecoder& dec);
ThriftResult<ColumnChunk> read_column_chunk(CompactDecoder& dec);

/// Reads a list of UTF-8 texts.
ThriftResult<std::vector<std::string>> read_string_list(CompactDecoder& dec);

}  // namespace vexil::parquet::format
