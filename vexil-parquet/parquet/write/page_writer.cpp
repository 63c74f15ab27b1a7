/// Writing a column chunk's pages, its metadata copy and its page indexes.
#include "vexil-parquet/parquet/write/page_writer.h"

#include <algorithm>
#include <set>

#include "vexil-error/panic.h"
#include "vexil-parquet-format/parquet_format/record_write.h"

namespace vexil::parquet {

namespace {

// Writes the pages of a column chunk and derives the chunk's metadata and page indexes from what
// was written. emit_column_chunk sends each header and payload to the sink and keeps a
// PageWriteRecord with its offset, sizes, rows and statistics. assemble_column_chunk reduces those
// records to the chunk metadata, a copy of which follows the pages. The same records later feed
// the column index and the offset index, which describe data pages only, so they must stay in page
// order.
bool is_data_page(const format::PageHeader& h) {
  return h.type_ == format::PageType::DATA_PAGE || h.type_ == format::PageType::DATA_PAGE_V2;
}

// Encodes straight into the sink and returns the encoded length, which is known only afterwards;
// callers advance their offsets by it.
template <class Record, class Writer>
ParquetResult<uint64_t> write_record(format::ByteSink& sink, const Record& record, Writer&& writer) {
  format::CompactEncoder enc(sink);
  VEXIL_PARQUET_ASSIGN_OR_RETURN(size_t n, from_thrift_result(writer(record, enc)));
  return uint64_t(n);
}

// The cast relies on both enums using the same numbers.
format::Type physical_type_to_thrift(const ParquetPhysicalType& t) { return format::Type(int32_t(t.kind)); }

// The result points into the header and lives no longer than it; null means the page carries no
// statistics.
const format::Statistics* page_header_statistics(const format::PageHeader& h) {
  if (h.data_page_header && h.data_page_header->statistics) return &*h.data_page_header->statistics;
  if (h.data_page_header_v2 && h.data_page_header_v2->statistics) return &*h.data_page_header_v2->statistics;
  return nullptr;
}

// The chunk's bounds are reduced from its pages', cut ones among them: a chunk bound is exact only
// when the pages' are, and a page whose maximum was dropped leaves the chunk without a maximum.
void carry_page_exactness(format::Statistics& chunk, const std::vector<PageWriteRecord>& records) {
  bool unbounded = false;
  for (const PageWriteRecord& r : records) {
    unbounded = unbounded || r.upper_bound_dropped;
    const format::Statistics* s = page_header_statistics(r.header);
    if (s == nullptr) continue;
    // The flag is optional: only an explicit false makes the chunk inexact, an unset one changes
    // nothing.
    if (s->is_min_value_exact == false) chunk.is_min_value_exact = false;
    if (s->is_max_value_exact == false) chunk.is_max_value_exact = false;
  }
  // Applied after the loop so that it overrides the flags set there. A maximum reduced from the
  // other pages, say 5, could lie below values in the page that has none.
  if (unbounded) {
    chunk.max_value.reset();
    chunk.is_max_value_exact.reset();
  }
}

}  // namespace

// The offset is the file position of the first page and must match what the sink has already
// received, since nothing here asks the sink. The pages are consumed.
ParquetResult<WrittenColumnChunk> emit_column_chunk(format::ByteSink& sink, uint64_t offset,
                                                    const ColumnDescriptor& column, std::vector<RawPage> pages) {
  const uint64_t start = offset;
  WrittenColumnChunk out;
  out.pages.reserve(pages.size());
  for (RawPage& page : pages) {
    PageWriteRecord record;
    record.offset = offset;
    PageBuffer* buffer = nullptr;
    if (auto* dict = std::get_if<RawDictPage>(&page)) {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(record.header, dict_page_write_header(*dict));
      record.compression = dict->compression;
      buffer = &dict->buffer;
    } else {
      RawDataPage& data = std::get<RawDataPage>(page);
      VEXIL_ASSERT(data.num_rows.has_value(), "We should have num_rows when we are writing");
      record.num_values = data.num_values();
      record.num_rows = *data.num_rows;
      VEXIL_PARQUET_ASSIGN_OR_RETURN(record.header, data_page_write_header(data));
      record.compression = data.compression;
      record.upper_bound_dropped = data.upper_bound_dropped;
      buffer = &data.buffer;
    }
    // The header goes out before its payload, and its encoded size is needed for the offset of the
    // next page.
    VEXIL_PARQUET_ASSIGN_OR_RETURN(record.header_size, write_record(sink, record.header, format::write_page_header));
    const std::span<const uint8_t> payload = page_buffer_bytes(*buffer);
    if (auto w = sink.write_all(payload); !w) return parquet_error_from_io_error(std::move(w).error());
    if (auto* data = std::get_if<RawDataPage>(&page)) {
      // Dictionary pages leave the record's statistics empty.
      VEXIL_PARQUET_ASSIGN_OR_RETURN(record.statistics, data_page_statistics(*data));
    }
    // A header of 20 bytes and a payload of 100 give 120, so a page at offset 4 is followed by one
    // at 124.
    record.bytes_written = record.header_size + payload.size();
    offset += record.bytes_written;
    out.pages.push_back(std::move(record));
    // The payload is in the file: release it now rather than with the whole chunk.
    *buffer = std::vector<uint8_t>();
  }
  VEXIL_PARQUET_ASSIGN_OR_RETURN(out.chunk, assemble_column_chunk(out.pages, column));
  VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t m, write_record(sink, *out.chunk.meta_data, format::write_column_metadata));
  // Pages from 4 to 124 and a metadata copy of 50 bytes give 120 + 50 = 170.
  out.bytes_written = offset - start + m;
  return out;
}

ParquetResult<format::ColumnChunk> assemble_column_chunk(const std::vector<PageWriteRecord>& records,
                                                         const ColumnDescriptor& column) {
  // Stays Uncompressed for a chunk without pages; otherwise the first page decides and the others
  // must agree, because the metadata has room for one codec.
  PageCodec codec = PageCodec::Uncompressed;
  for (size_t i = 0; i < records.size(); ++i) {
    if (i == 0) {
      codec = records[i].compression;
    } else if (records[i].compression != codec) {
      return ParquetFormatError::out_of_spec("All pages within a column chunk must be compressed with the same codec");
    }
  }
  int64_t compressed = 0, uncompressed = 0, num_values = 0;
  // A set, so each encoding is listed once and in a stable order, however many pages use it.
  std::set<int32_t> encodings;
  std::vector<std::optional<Statistics>> stats;
  stats.reserve(records.size());
  for (const PageWriteRecord& r : records) {
    // Both totals count the page headers: a header of 20 with a payload of 300 compressed to 100
    // adds 120 and 320.
    const int64_t header = int64_t(r.header_size);
    compressed += header + int64_t(r.header.compressed_page_size);
    uncompressed += header + int64_t(r.header.uncompressed_page_size);
    switch (r.header.type_) {
      case format::PageType::DATA_PAGE:
        VEXIL_ASSERT(r.header.data_page_header.has_value(), "assertion failed: header.data_page_header.is_some()");
        num_values += r.header.data_page_header->num_values;
        encodings.insert(int32_t(r.header.data_page_header->encoding));
        // Added next to the value encoding because the repetition and definition levels use it.
        encodings.insert(int32_t(format::Encoding::RLE));
        break;
      case format::PageType::DATA_PAGE_V2:
        VEXIL_ASSERT(r.header.data_page_header_v2.has_value(),
                     "assertion failed: header.data_page_header_v2.is_some()");
        num_values += r.header.data_page_header_v2->num_values;
        encodings.insert(int32_t(r.header.data_page_header_v2->encoding));
        encodings.insert(int32_t(format::Encoding::RLE));
        break;
      case format::PageType::DICTIONARY_PAGE:
        VEXIL_ASSERT(r.header.dictionary_page_header.has_value(),
                     "assertion failed: header.dictionary_page_header.is_some()");
        encodings.insert(int32_t(r.header.dictionary_page_header->encoding));
        break;
      default:
        panic("Thrift out of range");
    }
    stats.push_back(r.statistics);
  }
  VEXIL_PARQUET_ASSIGN_OR_RETURN(std::optional<Statistics> reduced, reduce_page_statistics(stats));

  format::ColumnMetaData m;
  m.type_ = physical_type_to_thrift(column.descriptor.primitive_type.physical_type);
  for (int32_t e : encodings) m.encodings.push_back(format::Encoding(e));
  for (const NameStr& name : column.path_in_schema) m.path_in_schema.emplace_back(name.view());
  m.codec = format::CompressionCodec(int32_t(codec));
  m.num_values = num_values;
  m.total_uncompressed_size = uncompressed;
  m.total_compressed_size = compressed;
  m.data_page_offset = records.empty() ? 0 : int64_t(records[0].offset);
  if (reduced) {
    m.statistics = statistics_to_thrift(*reduced);
    // Must follow the conversion, as it corrects the thrift bounds in place using the page
    // headers.
    carry_page_exactness(*m.statistics, records);
  }
  format::ColumnChunk chunk;
  // The position just past the pages, where emit_column_chunk puts the metadata copy: pages from 4
  // totalling 120 bytes give 124.
  chunk.file_offset = m.data_page_offset + m.total_compressed_size;
  chunk.meta_data = std::move(m);
  return chunk;
}

// Builds parallel lists with one entry per data page, so entry i of each list describes the same
// page. A page without statistics or a null count fails the whole index.
ParquetResult<format::ColumnIndex> build_column_index(const std::vector<PageWriteRecord>& records) {
  format::ColumnIndex index;
  index.null_pages.reserve(records.size());
  index.min_values.reserve(records.size());
  index.max_values.reserve(records.size());
  std::vector<int64_t> null_counts;
  null_counts.reserve(records.size());
  for (const PageWriteRecord& r : records) {
    if (!is_data_page(r.header)) continue;
    if (!r.statistics) {
      return ParquetFormatError::out_of_spec("options were set to write statistics but some pages miss them");
    }
    format::Statistics s = statistics_to_thrift(*r.statistics);
    if (!s.null_count) return ParquetFormatError::out_of_spec("null count of a page is required");
    null_counts.push_back(*s.null_count);
    // No minimum marks the page as all null; placeholder bounds keep the lists in step.
    if (!s.min_value) {
      index.min_values.push_back({0});
      index.max_values.push_back({0});
      index.null_pages.push_back(true);
      continue;
    }
    index.min_values.push_back(std::move(*s.min_value));
    if (!s.max_value) return ParquetFormatError::out_of_spec("max value of a page is required");
    index.max_values.push_back(std::move(*s.max_value));
    index.null_pages.push_back(false);
  }
  index.null_counts = std::move(null_counts);
  return index;
}

// One page with a dropped maximum rules out the index for the whole chunk, since
// build_column_index refuses a page that has a minimum but no maximum. Callers check this first.
bool column_index_applies(const std::vector<PageWriteRecord>& records) {
  return std::none_of(records.begin(), records.end(), [](const PageWriteRecord& r) { return r.upper_bound_dropped; });
}

ParquetResult<std::vector<format::PageLocation>> offset_index_page_locations(
    const std::vector<PageWriteRecord>& records) {
  std::vector<format::PageLocation> out;
  uint64_t first_row = 0;
  for (const PageWriteRecord& r : records) {
    if (!is_data_page(r.header)) continue;
    // Checked before the narrowing casts below, which would otherwise change the values silently.
    if (r.offset > uint64_t(INT64_MAX) || r.bytes_written > uint64_t(INT32_MAX)) {
      return parquet_error_from_int_conversion();
    }
    // The size includes the page header. Data pages of 100 and 50 rows get first rows 0 and 100.
    out.push_back({int64_t(r.offset), int32_t(r.bytes_written), int64_t(first_row)});
    first_row += r.num_rows;
  }
  return out;
}

ParquetResult<format::OffsetIndex> build_offset_index(const std::vector<PageWriteRecord>& records) {
  format::OffsetIndex index;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(index.page_locations, offset_index_page_locations(records));
  return index;
}

// The index is built completely before encoding starts, so a page it refuses puts no bytes into
// the sink.
ParquetResult<uint64_t> emit_column_index(format::ByteSink& sink, const std::vector<PageWriteRecord>& records) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(format::ColumnIndex index, build_column_index(records));
  return write_record(sink, index, format::write_column_index);
}

ParquetResult<uint64_t> emit_offset_index(format::ByteSink& sink, const std::vector<PageWriteRecord>& records) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(format::OffsetIndex index, build_offset_index(records));
  return write_record(sink, index, format::write_offset_index);
}

}  // namespace vexil::parquet
