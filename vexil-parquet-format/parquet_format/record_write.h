/// Writers of the Parquet thrift records: page headers, statistics, page indexes, the column
/// metadata and the footer.
#pragma once

#include <cstddef>

#include "vexil-parquet-format/parquet_format/file_metadata.h"
#include "vexil-parquet-format/parquet_format/page_header.h"
#include "vexil-parquet-format/parquet_format/page_index.h"
#include "vexil-parquet-format/thrift/protocol/compact_encoder.h"

namespace vexil::parquet::format {

// Every writer emits its record's present fields in field-id order through `enc` and returns the
// number of bytes written, nested records included; the first failure is returned at once and the
// bytes already in the sink stay there. Records are not checked: they are written as held. A list
// of 2^32 elements or more fails with Protocol BadData after its field header.

ThriftResult<size_t> write_page_header(const PageHeader& header, CompactEncoder& enc);
ThriftResult<size_t> write_data_page_header(const DataPageHeader& header, CompactEncoder& enc);
ThriftResult<size_t> write_data_page_header_v2(const DataPageHeaderV2& header, CompactEncoder& enc);
ThriftResult<size_t> write_dictionary_page_header(const DictionaryPageHeader& header, CompactEncoder& enc);
ThriftResult<size_t> write_index_page_header(const IndexPageHeader& header, CompactEncoder& enc);
ThriftResult<size_t> write_statistics(const Statistics& stats, CompactEncoder& enc);
ThriftResult<size_t> write_column_index(const ColumnIndex& index, CompactEncoder& enc);
ThriftResult<size_t> write_offset_index(const OffsetIndex& index, CompactEncoder& enc);
ThriftResult<size_t> write_page_location(const PageLocation& location, CompactEncoder& enc);

ThriftResult<size_t> write_file_metadata(const FileMetaData& metadata, CompactEncoder& enc);
ThriftResult<size_t> write_schema_element(const SchemaElement& element, CompactEncoder& enc);
ThriftResult<size_t> write_logical_type(const LogicalType& type, CompactEncoder& enc);
ThriftResult<size_t> write_time_unit(const TimeUnit& unit, CompactEncoder& enc);
ThriftResult<size_t> write_row_group(const RowGroup& group, CompactEncoder& enc);
ThriftResult<size_t> write_sorting_column(const SortingColumn& column, CompactEncoder& enc);
ThriftResult<size_t> write_column_chunk(const ColumnChunk& chunk, CompactEncoder& enc);
ThriftResult<size_t> write_column_metadata(const ColumnMetaData& metadata, CompactEncoder& enc);
ThriftResult<size_t> write_key_value(const KeyValue& entry, CompactEncoder& enc);
ThriftResult<size_t> write_page_encoding_stats(const PageEncodingStats& stats, CompactEncoder& enc);
ThriftResult<size_t> write_size_statistics(const SizeStatistics& stats, CompactEncoder& enc);
/// Writes the union with its only member TYPE_ORDER, whatever the element holds.
ThriftResult<size_t> write_column_order(const ColumnOrder& order, CompactEncoder& enc);
ThriftResult<size_t> write_encryption_algorithm(const EncryptionAlgorithm& algorithm, CompactEncoder& enc);
ThriftResult<size_t> write_column_crypto_metadata(const ColumnCryptoMetaData& crypto, CompactEncoder& enc);

}  // namespace vexil::parquet::format
