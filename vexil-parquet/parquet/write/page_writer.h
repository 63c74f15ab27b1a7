/// Writing one column chunk's pages to the output (headers, payloads, the chunk's metadata copy),
/// the records kept per page, and the chunk's page indexes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet-format/parquet_format/page_header.h"
#include "vexil-parquet-format/parquet_format/page_index.h"
#include "vexil-parquet-format/thrift/protocol/byte_sink.h"
#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"
#include "vexil-parquet/parquet/page/page.h"
#include "vexil-parquet/parquet/statistics/statistics.h"

namespace vexil::parquet {

/// What the page writer keeps of one written page, in page order.
struct PageWriteRecord {
  /// The header exactly as written.
  format::PageHeader header;
  /// A data page's statistics read back from its header; absent for a dictionary page.
  std::optional<Statistics> statistics;
  /// The data page header's value count; 0 for a dictionary page.
  int64_t num_values = 0;
  /// The data page's row count; 0 for a dictionary page.
  uint64_t num_rows = 0;
  uint64_t header_size = 0;
  /// File position of the header's first byte.
  uint64_t offset = 0;
  /// Header size plus payload length.
  uint64_t bytes_written = 0;
  PageCodec compression = PageCodec::Uncompressed;
  /// A data page whose maximum the writer dropped (too long to be rounded up): nothing bounds its
  /// values from above, so neither its chunk's maximum nor a column index may stand.
  bool upper_bound_dropped = false;
};

/// What writing a column chunk gives: its footer record, its page records and its byte count
/// (pages plus the metadata copy behind them).
struct WrittenColumnChunk {
  format::ColumnChunk chunk;
  std::vector<PageWriteRecord> pages;
  uint64_t bytes_written = 0;
};

/// Writes `pages` in order at file position `offset` (each as its thrift header and payload),
/// then the chunk's ColumnMetaData. Failures are OutOfSpec: "Invalid thrift: {}", "underlying IO
/// error: {}", the header size limits, or those of the statistics and the chunk assembly; the
/// bytes already written stay in the sink.
ParquetResult<WrittenColumnChunk> emit_column_chunk(format::ByteSink& sink, uint64_t offset,
                                                    const ColumnDescriptor& column, std::vector<RawPage> pages);

/// Writes the chunk's ColumnIndex and returns its byte count.
ParquetResult<uint64_t> emit_column_index(format::ByteSink& sink, const std::vector<PageWriteRecord>& records);
/// Writes the chunk's OffsetIndex and returns its byte count.
ParquetResult<uint64_t> emit_offset_index(format::ByteSink& sink, const std::vector<PageWriteRecord>& records);

/// Builds the ColumnIndex of a chunk's data pages: per page whether it is all null (no minimum),
/// its bounds (00 for a null page) and its null count; boundary order unordered. OutOfSpec
/// "options were set to write statistics but some pages miss them", "null count of a page is
/// required", "max value of a page is required".
ParquetResult<format::ColumnIndex> build_column_index(const std::vector<PageWriteRecord>& records);
/// Returns false when the maximum of a data page was dropped (too long to be rounded up): such a
/// chunk gets no column index, which needs both bounds of every page with values.
bool column_index_applies(const std::vector<PageWriteRecord>& records);
/// Returns the locations of the data pages: offset, bytes with header, first row; OutOfSpec
/// "Number must be zero or positive: out of range integral type conversion attempted" when an
/// offset or size does not fit.
ParquetResult<std::vector<format::PageLocation>> offset_index_page_locations(
    const std::vector<PageWriteRecord>& records);
ParquetResult<format::OffsetIndex> build_offset_index(const std::vector<PageWriteRecord>& records);

/// Builds the chunk's footer record from its page records: one codec, sizes with headers, the
/// first page's offset as `data_page_offset` (no `dictionary_page_offset`), sorted encodings with
/// RLE for the levels, and the statistics reduced from the pages (not exact where a page's bound
/// is not; without a maximum where a page has none but a minimum). OutOfSpec "All pages within a
/// column chunk must be compressed with the same codec", or the reduction's error.
ParquetResult<format::ColumnChunk> assemble_column_chunk(const std::vector<PageWriteRecord>& records,
                                                         const ColumnDescriptor& column);

}  // namespace vexil::parquet
