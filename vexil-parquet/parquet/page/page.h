/// Pages as stored: the header fields and the still compressed payload, and the page headers
/// built for writing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vexil-parquet-format/parquet_format/page_header.h"
#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-parquet/parquet/metadata/schema_descriptor.h"
#include "vexil-utils/mmap.h"

namespace vexil::parquet {

/// The engine's kind of a page.
enum class PageKind : uint8_t { DataPage, DataPageV2, DictionaryPage };

/// Returns the kind of thrift page type `value` (0, 2 or 3), else OutOfSpec "Thrift out of range"
/// (an index page, 1, included).
ParquetResult<PageKind> page_kind_from_thrift(int32_t value);

/// The header of a data page, kept whole: version 1 or version 2.
using DataHeader = std::variant<format::DataPageHeader, format::DataPageHeaderV2>;

/// Returns the page's value count (nulls included) as the header stores it.
int32_t data_header_num_values(const DataHeader& header);
/// Returns the header's thrift value encoding as stored.
int32_t data_header_encoding(const DataHeader& header);
/// Returns the header's statistics, if any.
const std::optional<format::Statistics>& data_header_statistics(const DataHeader& header);

/// A page payload: a view borrowed from the file's bytes, or an owned vector.
using PageBuffer = std::variant<SharedBytes, std::vector<uint8_t>>;

/// Returns the payload bytes.
std::span<const uint8_t> page_buffer_bytes(const PageBuffer& buffer);
/// Makes `buffer` owned (copying a borrowed view, which is released) and returns its vector.
std::vector<uint8_t>& page_buffer_make_owned(PageBuffer& buffer);

/// A data page as stored. `num_rows` is absent on pages read from a file.
struct RawDataPage {
  std::optional<uint64_t> num_rows;
  DataHeader header;
  Descriptor descriptor;
  PageBuffer buffer;
  uint64_t uncompressed_page_size = 0;
  PageCodec compression = PageCodec::Uncompressed;
  /// The written page's maximum was dropped (see ExpandedDataPage); false on pages read.
  bool upper_bound_dropped = false;

  int32_t num_values() const { return data_header_num_values(header); }
};

/// A dictionary page as stored.
struct RawDictPage {
  PageBuffer buffer;
  uint64_t num_values = 0;
  uint64_t uncompressed_page_size = 0;
  PageCodec compression = PageCodec::Uncompressed;
  bool is_sorted = false;
};

using RawPage = std::variant<RawDataPage, RawDictPage>;

/// Builds the page of a decoded header and its payload (borrowed). Fails with OutOfSpec for a
/// page type other than 0, 2 and 3 ("Thrift out of range"), a negative uncompressed size or
/// dictionary count, and a missing nested header of the page's type. With `PARQUET_DO_VERBOSE`
/// set, writes one diagnostic line per page. The CRC is neither checked nor kept.
ParquetResult<RawPage> assemble_raw_page(format::PageHeader header, SharedBytes payload,
                                         PageCodec compression, const Descriptor& descriptor);

/// Returns the dictionary page of `page`; any other page is an internal error (a panic).
RawDictPage into_raw_dict_page(RawPage page);

/// Returns the thrift header of a data page for writing, or OutOfSpec when a size exceeds
/// 2147483647 bytes.
ParquetResult<format::PageHeader> data_page_write_header(const RawDataPage& page);
/// Returns the thrift header of a dictionary page (encoding PLAIN, `is_sorted` absent), or
/// OutOfSpec when a size or the entry count exceeds 2147483647.
ParquetResult<format::PageHeader> dict_page_write_header(const RawDictPage& page);

/// True when `PARQUET_DO_VERBOSE` was set (to valid UTF-8, empty included) when first asked;
/// fixed for the life of the process.
bool verbose_pages();

/// Returns the debug rendering of a leaf type, as the diagnostic lines print it.
std::string primitive_type_debug(const PrimitiveType& type);

}  // namespace vexil::parquet
