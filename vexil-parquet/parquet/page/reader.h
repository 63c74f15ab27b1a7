/// Reading the pages of one column chunk, one header and one payload view at a time.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "vexil-parquet/parquet/metadata/column_chunk_metadata.h"
#include "vexil-parquet/parquet/page/page.h"

namespace vexil::parquet {

/// What a page reader takes from a column chunk's metadata.
struct PageReadMeta {
  int64_t num_values = 0;
  PageCodec compression = PageCodec::Uncompressed;
  Descriptor descriptor;
};

/// Returns the chunk's value count, codec and leaf descriptor.
PageReadMeta page_read_meta_of(const ColumnChunkMetadata& chunk);

/// Decodes one thrift page header from `bytes` at `pos` (advanced past it) under `budget`; a thrift
/// failure is OutOfSpec "Invalid thrift: {}".
ParquetResult<format::PageHeader> decode_page_header(std::span<const uint8_t> bytes, size_t& pos,
                                                     uint64_t budget);

/// Walks the pages of exactly one column chunk. Payloads are cut out as shared views and never
/// copied or decompressed here. The end of the chunk is reached by counting the data pages'
/// values against the chunk's value count, not by bytes. One thread at a time.
class ColumnPageReader {
 public:
  static constexpr uint64_t kNoPageLimit = std::numeric_limits<uint64_t>::max();

  /// A reader over `chunk` (the chunk's bytes). `max_page_size` bounds a page's compressed size
  /// and is the page-header decoding budget; `kNoPageLimit` switches the limit off.
  ColumnPageReader(SharedBytes chunk, PageReadMeta meta, uint64_t max_page_size = kNoPageLimit);
  /// Returns the next page (a dictionary page included), nothing once the data pages read hold
  /// the chunk's value count, or the error of the header, the sizes or the page.
  ParquetResult<std::optional<RawPage>> next_raw_page();
  /// Returns the dictionary page at the current position, or nothing when the chunk is exhausted
  /// or the next page is a data page (its header is read again by the next call). Call it first.
  ParquetResult<std::optional<RawDictPage>> read_dictionary_page();
  const Descriptor& descriptor() const { return descriptor_; }
  PageCodec compression() const { return compression_; }
  int64_t seen_num_values() const { return seen_num_values_; }
  int64_t total_num_values() const { return total_num_values_; }
  /// The read position within the chunk's bytes.
  size_t position() const { return pos_; }

 private:
  // Checks a page's compressed size and cuts its payload.
  ParquetResult<SharedBytes> read_payload(const format::PageHeader& header);

  Descriptor descriptor_;
  SharedBytes chunk_;
  size_t pos_ = 0;
  int64_t seen_num_values_ = 0;
  int64_t total_num_values_;
  uint64_t max_page_size_;
  PageCodec compression_;
};

/// Returns a reader over `chunk` (the chunk's bytes) filled from the chunk's metadata.
ColumnPageReader column_page_reader_from_meta(SharedBytes chunk,
                                              const ColumnChunkMetadata& metadata,
                                              uint64_t max_page_size);

/// Returns the next data page of a chunk whose dictionary page (if any) was taken already; a
/// dictionary page here is OutOfSpec "Found dictionary page beyond the first page of a column
/// chunk".
ParquetResult<std::optional<RawDataPage>> page_reader_next(ColumnPageReader& reader);

}  // namespace vexil::parquet
