/// The Parquet file writer.
#include "vexil-parquet/parquet/write/file_writer.h"

#include <cstring>

#include "vexil-parquet-format/parquet_format/record_write.h"
#include "vexil-parquet/parquet/arrow/write/schema.h"
#include "vexil-parquet/parquet/schema/io_thrift/to_thrift.h"

namespace vexil::parquet {

namespace {

// Lays out a file strictly front to back, with bytes_written_ as the position from which recorded
// offsets are taken. Each row group goes through emit_column_chunk, which returns chunk metadata
// and page records; both are kept in memory until the end. write_end turns the page records into
// indexes, stores their positions in the chunk metadata and only then writes the footer that holds
// it. Starting is implicit in the first write or in the end, and after a successful end further
// writes are refused.
constexpr uint8_t kMagic[4] = {'P', 'A', 'R', '1'};

}  // namespace

ParquetFileWriter::ParquetFileWriter(std::unique_ptr<format::ByteSink> output, SchemaDescriptor parquet_schema,
                                     IndexedSchema<arrow::Field> arrow_schema, PageWriteOptions options,
                                     std::optional<std::string> created_by)
    : output_(std::move(output)),
      parquet_schema_(std::move(parquet_schema)),
      arrow_schema_(std::move(arrow_schema)),
      options_(options),
      created_by_(std::move(created_by)) {}

ParquetResult<void> ParquetFileWriter::write_bytes(std::span<const uint8_t> bytes) {
  if (auto r = output_->write_all(bytes); !r) return parquet_error_from_io_error(std::move(r).error());
  return {};
}

ParquetResult<void> ParquetFileWriter::start() {
  if (bytes_written_ != 0) return ParquetFormatError::invalid_parameter("Start cannot be called twice");
  VEXIL_PARQUET_TRY(write_bytes(kMagic));
  // Set only after the magic went out. A nonzero count is what marks the file as started, here and
  // in the callers.
  bytes_written_ = 4;
  phase_ = Phase::Started;
  return {};
}

Status ParquetFileWriter::write(EncodedRowGroup row_group) { return to_engine_result(write_row_group(std::move(row_group))); }

ParquetResult<void> ParquetFileWriter::write_row_group(EncodedRowGroup row_group) {
  if (phase_ == Phase::Finished) return ParquetFormatError::invalid_parameter("Write cannot be called after End");
  if (bytes_written_ == 0) VEXIL_PARQUET_TRY(start());
  VEXIL_ASSERT(row_group.size() == parquet_schema_.num_columns(),
               "assertion failed: row_group.len() == parquet_schema.columns().len()");
  format::RowGroup record;
  std::vector<std::vector<PageWriteRecord>> records;
  // Sized once: grown by doubling, a wide row group's records would take up to twice their size.
  record.columns.reserve(row_group.size());
  records.reserve(row_group.size());
  // A local position: the member count and both record lists change only after the last chunk has
  // succeeded, so a failed group leaves no entry behind.
  uint64_t offset = bytes_written_;
  for (size_t i = 0; i < row_group.size(); ++i) {
    VEXIL_PARQUET_ASSIGN_OR_RETURN(
        WrittenColumnChunk written,
        emit_column_chunk(*output_, offset, parquet_schema_.column(i), std::move(row_group[i])));
    // Includes the metadata copy behind the pages, so the next chunk starts after it.
    offset += written.bytes_written;
    record.columns.push_back(std::move(written.chunk));
    records.push_back(std::move(written.pages));
  }
  // Rows are counted on the first column alone, as the leaves of a group cover the same rows. Data
  // pages of 1000 and 500 rows give 1500; a dictionary page holds values, not rows.
  int64_t rows = 0;
  if (!records.empty()) {
    for (const PageWriteRecord& r : records[0]) {
      if (r.header.type_ != format::PageType::DICTIONARY_PAGE) rows += int64_t(r.num_rows);
    }
  }
  record.num_rows = rows;
  int64_t uncompressed = 0, compressed = 0;
  for (const format::ColumnChunk& c : record.columns) {
    uncompressed += c.meta_data->total_uncompressed_size;
    compressed += c.meta_data->total_compressed_size;
  }
  record.total_byte_size = uncompressed;
  record.total_compressed_size = compressed;
  if (!record.columns.empty()) {
    const format::ColumnMetaData& first = *record.columns[0].meta_data;
    record.file_offset = first.dictionary_page_offset && *first.dictionary_page_offset > 0 ? *first.dictionary_page_offset
                                                                                          : first.data_page_offset;
  }
  // The ordinal is a 16-bit field: index 32767 is the last that fits, and later groups go without
  // one.
  if (row_groups_.size() < 32768) record.ordinal = int16_t(row_groups_.size());
  bytes_written_ = offset;
  row_groups_.push_back(std::move(record));
  page_records_.push_back(std::move(records));
  return {};
}

Result<uint64_t> ParquetFileWriter::end(std::optional<std::vector<format::KeyValue>> key_values) {
  return to_engine_result(write_end(std::move(key_values)));
}

ParquetResult<uint64_t> ParquetFileWriter::write_end(std::optional<std::vector<format::KeyValue>> key_values) {
  // Ending without any row group still yields the leading magic.
  if (bytes_written_ == 0) VEXIL_PARQUET_TRY(start());
  if (phase_ != Phase::Started) return ParquetFormatError::invalid_parameter("End cannot be called twice");
  int64_t num_rows = 0;
  for (const format::RowGroup& g : row_groups_) num_rows += g.num_rows;
  // The page records are released before the footer is written, so after a failed footer they are
  // fewer than the row groups.
  const size_t groups = std::min(row_groups_.size(), page_records_.size());
  // A page without a minimum would pass for an all-null page, so the column index needs all three.
  if (options_.statistics.column_index()) {
    for (size_t g = 0; g < groups; ++g) {
      for (size_t c = 0; c < page_records_[g].size(); ++c) {
        if (!column_index_applies(page_records_[g][c])) continue;
        format::ColumnChunk& chunk = row_groups_[g].columns[c];
        // The position must be taken before the index is emitted, and stored in the chunk before
        // the footer is encoded.
        chunk.column_index_offset = int64_t(bytes_written_);
        VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t n, emit_column_index(*output_, page_records_[g][c]));
        bytes_written_ += n;
        chunk.column_index_length = int32_t(n);
      }
    }
  }
  for (size_t g = 0; g < groups; ++g) {
    for (size_t c = 0; c < page_records_[g].size(); ++c) {
      format::ColumnChunk& chunk = row_groups_[g].columns[c];
      chunk.offset_index_offset = int64_t(bytes_written_);
      VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t n, emit_offset_index(*output_, page_records_[g][c]));
      bytes_written_ += n;
      chunk.offset_index_length = int32_t(n);
    }
  }
  // The page records are written out; with many columns they are much of the writer's memory.
  std::vector<std::vector<std::vector<PageWriteRecord>>>().swap(page_records_);
  format::FileMetaData footer;
  footer.version = options_.version == DataPageVersion::V1 ? 1 : 2;
  footer.schema = schema_to_thrift(parquet_schema_);
  footer.num_rows = num_rows;
  // Moved, not copied (one record per column chunk); given back should the footer fail.
  footer.row_groups = std::move(row_groups_);
  footer.key_value_metadata = attach_schema_entry(arrow_schema_, std::move(key_values));
  footer.created_by = created_by_;
  // The macros return from the enclosing function, so the lambda brings each footer failure to one
  // place, where the row groups are handed back.
  auto write_footer = [&]() -> ParquetResult<size_t> {
    format::CompactEncoder enc(*output_);
    VEXIL_PARQUET_ASSIGN_OR_RETURN(size_t length, from_thrift_result(format::write_file_metadata(footer, enc)));
    // The file ends in eight bytes: the footer length in four, then the magic. A reader finds the
    // footer by starting from them.
    uint8_t tail[8];
    const uint32_t l32 = uint32_t(length);
    std::memcpy(tail, &l32, 4);
    std::memcpy(tail + 4, kMagic, 4);
    VEXIL_PARQUET_TRY(write_bytes(tail));
    // The sink may still hold bytes, so a write error can surface only here; the file is not
    // finished before this succeeds.
    if (auto r = output_->flush(); !r) return parquet_error_from_io_error(std::move(r).error());
    return length;
  };
  ParquetResult<size_t> length = write_footer();
  if (!length) {
    row_groups_ = std::move(footer.row_groups);
    return std::move(length).error();
  }
  phase_ = Phase::Finished;
  footer_ = std::move(footer);
  // With 1000 bytes before the footer and a footer of 200, the size is 1000 + 200 + 8 = 1208.
  return bytes_written_ + *length + 8;
}

}  // namespace vexil::parquet
