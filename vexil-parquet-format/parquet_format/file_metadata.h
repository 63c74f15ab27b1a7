/// File metadata records of the Parquet footer: FileMetaData, RowGroup, SortingColumn and the
/// ColumnOrder and EncryptionAlgorithm unions, with their readers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet-format/parquet_format/schema.h"

namespace vexil::parquet::format {

struct SortingColumn {
  int32_t column_idx = 0;
  bool descending = false;
  bool nulls_first = false;
};

struct RowGroup {
  std::vector<ColumnChunk> columns;
  int64_t total_byte_size = 0;
  int64_t num_rows = 0;
  std::optional<std::vector<SortingColumn>> sorting_columns;
  std::optional<int64_t> file_offset;
  std::optional<int64_t> total_compressed_size;
  std::optional<int16_t> ordinal;
};

/// The only column order: statistics follow the sort order of the column's type.
struct TypeDefinedOrder {};
/// A column order this reader does not know, by its member id (its value is skipped).
struct UnknownColumnOrder {
  int16_t id = 0;
};
/// Union with the one member TYPE_ORDER (id 1); any other member is kept as unknown.
using ColumnOrder = std::variant<TypeDefinedOrder, UnknownColumnOrder>;

struct AesGcmV1 {
  std::optional<std::vector<uint8_t>> aad_prefix;
  std::optional<std::vector<uint8_t>> aad_file_unique;
  std::optional<bool> supply_aad_prefix;
};
struct AesGcmCtrV1 {
  std::optional<std::vector<uint8_t>> aad_prefix;
  std::optional<std::vector<uint8_t>> aad_file_unique;
  std::optional<bool> supply_aad_prefix;
};
/// Union AES_GCM_V1 (id 1), AES_GCM_CTR_V1 (id 2); read and dropped by the metadata model.
using EncryptionAlgorithm = std::variant<AesGcmV1, AesGcmCtrV1>;

/// The footer record of a Parquet file.
struct FileMetaData {
  int32_t version = 0;
  std::vector<SchemaElement> schema;
  int64_t num_rows = 0;
  std::vector<RowGroup> row_groups;
  std::optional<std::vector<KeyValue>> key_value_metadata;
  std::optional<std::string> created_by;
  std::optional<std::vector<ColumnOrder>> column_orders;
  std::optional<EncryptionAlgorithm> encryption_algorithm;
  std::optional<std::vector<uint8_t>> footer_signing_key_metadata;
};

/// Readers: the decoder stands at the record's struct; after a success, behind its stop byte.
ThriftResult<SortingColumn> read_sorting_column(CompactDecoder& dec);
ThriftResult<RowGroup> read_row_group(CompactDecoder& dec);
ThriftResult<ColumnOrder> read_column_order(CompactDecoder& dec);
ThriftResult<EncryptionAlgorithm> read_encryption_algorithm(CompactDecoder& dec);
/// Reads the footer record; the bytes behind its stop byte (length and magic) are not looked at.
ThriftResult<FileMetaData> read_file_metadata(CompactDecoder& dec);

}  // namespace vexil::parquet::format
