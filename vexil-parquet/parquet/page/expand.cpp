/// Page expansion for the readers.
#include "vexil-parquet/parquet/page/expand.h"

namespace vexil::parquet {
namespace {

ParquetFormatError v2_offset_error() {
  return ParquetFormatError::out_of_spec(
      "V2 Page Header reported incorrect offset to compressed data");
}

// Fills the scratch with the page's uncompressed bytes. The scratch keeps its storage (it is
// emptied, not freed) and grows with the bytes actually produced, so a page declaring a huge size
// over a short payload fails without reserving that size.
ParquetResult<void> expand_data_into(const RawDataPage& page, std::vector<uint8_t>& scratch) {
  const std::span<const uint8_t> payload = page_buffer_bytes(page.buffer);
  scratch.clear();
  if (const auto* v2 = std::get_if<format::DataPageHeaderV2>(&page.header)) {
    if (v2->is_compressed.value_or(true)) {
      // 32-bit sum, sign-extended: a negative sum counts as larger than any size.
      const int64_t levels = int64_t(int32_t(uint32_t(v2->repetition_levels_byte_length) +
                                             uint32_t(v2->definition_levels_byte_length)));
      if (levels < 0 || uint64_t(levels) > page.uncompressed_page_size ||
          uint64_t(levels) > payload.size()) {
        return v2_offset_error();
      }
      const size_t n = size_t(levels);
      scratch.insert(scratch.end(), payload.begin(), payload.begin() + n);
      // A page of nulls only may have no values at all: its empty section was never compressed,
      // and some codecs refuse an empty stream.
      if (payload.size() == n && page.uncompressed_page_size == n) return {};
      return decompress_page_bytes_to(page.compression, payload.subspan(n),
                                      page.uncompressed_page_size - n, scratch);
    }
    if (payload.size() != page.uncompressed_page_size) {
      return ParquetFormatError::out_of_spec("V2 Page Header reported incorrect decompressed size");
    }
    scratch.insert(scratch.end(), payload.begin(), payload.end());
    return {};
  }
  return decompress_page_bytes_to(page.compression, payload, page.uncompressed_page_size, scratch);
}

}  // namespace

ParquetResult<ExpandedPage> expand_page(RawPage page, std::vector<uint8_t>& scratch) {
  if (auto* data = std::get_if<RawDataPage>(&page)) {
    if (data->compression == PageCodec::Uncompressed) {
      return ExpandedPage(ExpandedDataPage{std::nullopt, std::move(data->header),
                                           std::move(data->descriptor), std::move(data->buffer)});
    }
    VEXIL_PARQUET_TRY(expand_data_into(*data, scratch));
    return ExpandedPage(ExpandedDataPage{std::nullopt, std::move(data->header),
                                         std::move(data->descriptor),
                                         PageBuffer(std::move(scratch))});
  }
  auto& dict = std::get<RawDictPage>(page);
  if (dict.compression == PageCodec::Uncompressed) {
    return ExpandedPage(ExpandedDictPage{std::move(dict.buffer), dict.num_values, dict.is_sorted});
  }
  scratch.clear();
  VEXIL_PARQUET_TRY(decompress_page_bytes_to(dict.compression, page_buffer_bytes(dict.buffer),
                                             dict.uncompressed_page_size, scratch));
  return ExpandedPage(
      ExpandedDictPage{PageBuffer(std::move(scratch)), dict.num_values, dict.is_sorted});
}

ParquetResult<ExpandedDataPage> expand_data_page(RawDataPage page, PageDecompressor& pages) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(ExpandedPage expanded,
                                 expand_page(RawPage(std::move(page)), pages.scratch));
  return std::get<ExpandedDataPage>(std::move(expanded));
}

ParquetResult<std::optional<ExpandedDictPage>> next_dict_page_expanded(ColumnPageReader& reader) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(std::optional<RawDictPage> dict, reader.read_dictionary_page());
  if (!dict) return std::optional<ExpandedDictPage>();
  std::vector<uint8_t> own;
  VEXIL_PARQUET_ASSIGN_OR_RETURN(ExpandedPage expanded,
                                 expand_page(RawPage(std::move(*dict)), own));
  return std::optional<ExpandedDictPage>(std::get<ExpandedDictPage>(std::move(expanded)));
}

void recycle_page_buffer(PageDecompressor& pages, ExpandedDataPage page) {
  if (auto* owned = std::get_if<std::vector<uint8_t>>(&page.buffer)) {
    if (owned->capacity() >= pages.scratch.capacity()) pages.scratch = std::move(*owned);
  }
}

}  // namespace vexil::parquet
