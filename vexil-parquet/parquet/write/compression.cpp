/// Compression of written pages.
#include "vexil-parquet/parquet/write/compression.h"

#include <utility>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::parquet {

namespace {

// Takes the payload of a page as an owned vector (a shared view is copied).
std::vector<uint8_t> take_owned(PageBuffer& buffer) { return std::move(page_buffer_make_owned(buffer)); }

}  // namespace

ParquetResult<RawPage> compress_page(ExpandedPage page, std::vector<uint8_t> spare, const PageCompression& compression) {
  const PageCodec codec = compression.codec();
  if (auto* data = std::get_if<ExpandedDataPage>(&page)) {
    const std::span<const uint8_t> payload = page_buffer_bytes(data->buffer);
    const uint64_t uncompressed = payload.size();
    VEXIL_ASSERT(data->num_rows.has_value(), "We should have num_rows when we are writing");
    RawDataPage raw{data->num_rows, std::move(data->header), std::move(data->descriptor), PageBuffer{}, uncompressed,
                    codec,          data->upper_bound_dropped};
    if (codec == PageCodec::Uncompressed) {
      raw.buffer = take_owned(data->buffer);
      return RawPage(std::move(raw));
    }
    spare.clear();
    if (const auto* v2 = std::get_if<format::DataPageHeaderV2>(&raw.header)) {
      // The level sections of a version 2 page stay as they are, in front of the compressed values.
      const int64_t levels = int64_t(int32_t(uint32_t(v2->repetition_levels_byte_length) +
                                             uint32_t(v2->definition_levels_byte_length)));
      VEXIL_ASSERT(levels >= 0 && uint64_t(levels) <= payload.size(), "assertion failed: levels <= payload.len()");
      spare.insert(spare.end(), payload.begin(), payload.begin() + levels);
      VEXIL_PARQUET_TRY(compress_page_bytes(compression, payload.subspan(size_t(levels)), spare));
    } else {
      VEXIL_PARQUET_TRY(compress_page_bytes(compression, payload, spare));
    }
    raw.buffer = std::move(spare);
    return RawPage(std::move(raw));
  }
  ExpandedDictPage& dict = std::get<ExpandedDictPage>(page);
  const uint64_t uncompressed = page_buffer_bytes(dict.buffer).size();
  RawDictPage raw{PageBuffer{}, dict.num_values, uncompressed, codec, dict.is_sorted};
  if (codec == PageCodec::Uncompressed) {
    raw.buffer = std::move(dict.buffer);
    return RawPage(std::move(raw));
  }
  spare.clear();
  VEXIL_PARQUET_TRY(compress_page_bytes(compression, page_buffer_bytes(dict.buffer), spare));
  raw.buffer = std::move(spare);
  return RawPage(std::move(raw));
}

ParquetResult<void> PageCompressor::advance() {
  // The previous page's buffer (made owned) is the output of this step.
  std::vector<uint8_t> out;
  if (current_) {
    PageBuffer& buffer = std::visit([](auto& p) -> PageBuffer& { return p.buffer; }, *current_);
    out = take_owned(buffer);
  } else {
    out = std::move(spare_);
    spare_ = {};
  }
  out.clear();
  std::optional<Result<ExpandedPage>> item = pages_->next();
  if (!item) {
    current_.reset();
    return {};
  }
  if (!item->has_value()) {
    return ParquetFormatError::feature_not_supported("reraised in vexil: " + item->error().display());
  }
  VEXIL_PARQUET_ASSIGN_OR_RETURN(RawPage raw, compress_page(std::move(**item), std::move(out), compression_));
  current_ = std::move(raw);
  return {};
}

Result<std::vector<RawPage>> compress_page_stream(PageStreamRef pages, const PageCompression& compression) {
  PageCompressor compressor(std::move(pages), compression);
  std::vector<RawPage> out;
  for (;;) {
    VEXIL_TRY(to_engine_result(compressor.advance()));
    if (!compressor.current()) break;
    RawPage& page = *compressor.current();
    if (compression.codec() == PageCodec::Uncompressed) {
      out.push_back(std::move(page));
      compressor.current().reset();
      continue;
    }
    // Codecs write into a buffer sized for the worst case: the kept page gets an exact copy and
    // the large buffer goes on to the next compression.
    auto buffer_of = [](RawPage& p) -> PageBuffer& { return std::visit([](auto& q) -> PageBuffer& { return q.buffer; }, p); };
    const auto bytes = page_buffer_bytes(buffer_of(page));
    PageBuffer exact = std::vector<uint8_t>(bytes.begin(), bytes.end());
    RawPage kept = std::move(page);
    std::swap(buffer_of(kept), exact);
    buffer_of(page) = std::move(exact);
    out.push_back(std::move(kept));
  }
  return out;
}

}  // namespace vexil::parquet
