/// Uncompressed pages and the expansion of stored pages for the readers, with one scratch buffer
/// circulating between a column's pages.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "vexil-parquet/parquet/page/reader.h"

namespace vexil::parquet {

/// An uncompressed data page. Pages made by expansion carry no row count.
struct ExpandedDataPage {
  std::optional<uint64_t> num_rows;
  DataHeader header;
  Descriptor descriptor;
  PageBuffer buffer;
  /// Set by the writer when the page's maximum was too long to be rounded up and was dropped:
  /// nothing bounds its values from above. False on pages read.
  bool upper_bound_dropped = false;

  int32_t num_values() const { return data_header_num_values(header); }
  std::span<const uint8_t> bytes() const { return page_buffer_bytes(buffer); }
};

/// An uncompressed dictionary page.
struct ExpandedDictPage {
  PageBuffer buffer;
  uint64_t num_values = 0;
  bool is_sorted = false;

  std::span<const uint8_t> bytes() const { return page_buffer_bytes(buffer); }
};

using ExpandedPage = std::variant<ExpandedDataPage, ExpandedDictPage>;

/// Expands `page`. An uncompressed page keeps its buffer (a borrowed view stays borrowed) and
/// `scratch` is untouched; otherwise `scratch` is sized to the uncompressed size, filled and moved
/// into the page (left empty). A V2 page's level bytes are copied, not decompressed; a V2 page
/// marked uncompressed is copied whatever the chunk's codec. Fails with the codec's error or with
/// OutOfSpec for V2 level lengths or sizes that do not fit the page.
ParquetResult<ExpandedPage> expand_page(RawPage page, std::vector<uint8_t>& scratch);

/// The reader side of one column chunk: its page reader and the scratch buffer of its pages.
struct PageDecompressor {
  explicit PageDecompressor(ColumnPageReader r) : reader(std::move(r)) {}
  ColumnPageReader reader;
  std::vector<uint8_t> scratch;
};

/// Expands a data page with the decompressor's scratch.
ParquetResult<ExpandedDataPage> expand_data_page(RawDataPage page, PageDecompressor& pages);

/// Reads and expands the chunk's leading dictionary page into a buffer of its own; nothing when
/// the chunk starts with a data page (which is then still the next page to read).
ParquetResult<std::optional<ExpandedDictPage>> next_dict_page_expanded(ColumnPageReader& reader);

/// Releases a consumed page, keeping its owned buffer as the new scratch when that buffer has at
/// least the scratch's capacity.
void recycle_page_buffer(PageDecompressor& pages, ExpandedDataPage page);

}  // namespace vexil::parquet
