/// The page reader of a column chunk.
#include "vexil-parquet/parquet/page/reader.h"

#include "vexil-parquet-format/thrift/protocol/compact.h"

namespace vexil::parquet {

// Steps through a column chunk by decoding a page header at the current position, cutting the
// payload that follows it and passing both to assemble_raw_page. Position and value count are the
// state shared by the calls: the count decides when next_raw_page stops, while
// read_dictionary_page goes by the position. The dictionary has to be taken first, because
// page_reader_next refuses one it meets later.
PageReadMeta page_read_meta_of(const ColumnChunkMetadata& chunk) {
  return {chunk.num_values(), chunk.compression(), chunk.descriptor().descriptor};
}

ParquetResult<format::PageHeader> decode_page_header(std::span<const uint8_t> bytes, size_t& pos,
                                                     uint64_t budget) {
  // Clamping keeps subspan's offset within the span; a position past the end gives the decoder
  // empty input rather than undefined behaviour.
  format::CompactDecoder dec(bytes.subspan(std::min(pos, bytes.size())), budget);
  auto header = format::read_page_header(dec);
  // Advanced before the result is examined, so a failed decode moves the position too. A caller
  // that wants to retry or look ahead must save the old position, as read_dictionary_page does.
  pos += dec.position();
  return from_thrift_result(std::move(header));
}

ColumnPageReader::ColumnPageReader(SharedBytes chunk, PageReadMeta meta, uint64_t max_page_size)
    : descriptor_(std::move(meta.descriptor)),
      chunk_(std::move(chunk)),
      total_num_values_(meta.num_values),
      max_page_size_(max_page_size),
      compression_(meta.compression) {}

ColumnPageReader column_page_reader_from_meta(SharedBytes chunk,
                                              const ColumnChunkMetadata& metadata,
                                              uint64_t max_page_size) {
  return ColumnPageReader(std::move(chunk), page_read_meta_of(metadata), max_page_size);
}

ParquetResult<SharedBytes> ColumnPageReader::read_payload(const format::PageHeader& header) {
  if (header.compressed_page_size < 0) return parquet_error_from_int_conversion();
  const uint64_t size = uint64_t(header.compressed_page_size);
  // Compared before anything is cut. With kNoPageLimit the test cannot succeed, since the size
  // comes from a 32-bit field.
  if (size > max_page_size_) return ParquetFormatError::would_over_allocate();
  const size_t left = chunk_.size() - pos_;
  const size_t take = std::min<uint64_t>(size, left);
  SharedBytes view = chunk_.subslice(pos_, pos_ + take);
  // A short chunk still consumes what is left: with 100 bytes declared and 60 remaining, the
  // position moves to the chunk's end and the error follows.
  pos_ += take;
  if (take < size) {
    return ParquetFormatError::out_of_spec("The page header reported the wrong page size");
  }
  return view;
}

ParquetResult<std::optional<RawPage>> ColumnPageReader::next_raw_page() {
  // With a total of 100 and pages of 60 and 40 values, the third call stops here and any bytes
  // after the second page stay unread. A total of zero ends the walk before a header is decoded.
  if (seen_num_values_ >= total_num_values_) return std::optional<RawPage>();
  VEXIL_PARQUET_ASSIGN_OR_RETURN(format::PageHeader header,
                                 decode_page_header(chunk_.bytes(), pos_, max_page_size_));
  // Stays 0 for a dictionary page, whose entries are not column values and must not bring the end
  // of the chunk closer.
  int32_t count = 0;
  switch (int32_t(header.type_)) {
    case 0:
      if (!header.data_page_header) {
        return ParquetFormatError::out_of_spec(
            "The page header type is a v1 data page but the v1 header is empty");
      }
      count = header.data_page_header->num_values;
      break;
    case 3:
      if (!header.data_page_header_v2) {
        return ParquetFormatError::out_of_spec(
            "The page header type is a v2 data page but the v2 data header is empty");
      }
      count = header.data_page_header_v2->num_values;
      break;
    case 2:
      break;
    default:
      return ParquetFormatError::out_of_spec("Thrift out of range");
  }
  // Saturating: a corrupt chain of counts must not wrap the signed sum.
  if (__builtin_add_overflow(seen_num_values_, int64_t(count), &seen_num_values_)) {
    seen_num_values_ =
        count > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  }
  VEXIL_PARQUET_ASSIGN_OR_RETURN(SharedBytes payload, read_payload(header));
  VEXIL_PARQUET_ASSIGN_OR_RETURN(
      RawPage page,
      assemble_raw_page(std::move(header), std::move(payload), compression_, descriptor_));
  return std::optional<RawPage>(std::move(page));
}

ParquetResult<std::optional<RawDictPage>> ColumnPageReader::read_dictionary_page() {
  if (pos_ >= chunk_.size()) return std::optional<RawDictPage>();
  const size_t start = pos_;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(format::PageHeader header,
                                 decode_page_header(chunk_.bytes(), pos_, max_page_size_));
  switch (int32_t(header.type_)) {
    case 0:
    case 3:
      // Rewinds over the header just decoded so that next_raw_page finds the data page whole. The
      // value count was not touched, so nothing else needs undoing.
      pos_ = std::min(start, chunk_.size());
      return std::optional<RawDictPage>();
    case 2: {
      VEXIL_PARQUET_ASSIGN_OR_RETURN(SharedBytes payload, read_payload(header));
      VEXIL_PARQUET_ASSIGN_OR_RETURN(
          RawPage page,
          assemble_raw_page(std::move(header), std::move(payload), compression_, descriptor_));
      // Cannot panic here: type 2 makes assemble_raw_page return either a dictionary page or an
      // error, and the error has already left the function.
      return std::optional<RawDictPage>(into_raw_dict_page(std::move(page)));
    }
    default:
      return ParquetFormatError::out_of_spec("Thrift out of range");
  }
}

ParquetResult<std::optional<RawDataPage>> page_reader_next(ColumnPageReader& reader) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(std::optional<RawPage> page, reader.next_raw_page());
  if (!page) return std::optional<RawDataPage>();
  if (std::holds_alternative<RawDictPage>(*page)) {
    return ParquetFormatError::out_of_spec(
        "Found dictionary page beyond the first page of a column chunk");
  }
  return std::optional<RawDataPage>(std::get<RawDataPage>(std::move(*page)));
}

}  // namespace vexil::parquet
