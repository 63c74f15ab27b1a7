/// Compression of written pages: one uncompressed page into its stored form, and the compressor
/// that drains a leaf's page stream reusing one output buffer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/parquet/write/page_stream.h"

namespace vexil::parquet {

/// Compresses `page` into `spare` (appended to, passed empty), or moves the payload when the
/// codec is Uncompressed. A version 2 data page keeps its level bytes uncompressed in front.
/// Returns the codec's error unchanged; a data page without a row count is a broken invariant.
ParquetResult<RawPage> compress_page(ExpandedPage page, std::vector<uint8_t> spare, const PageCompression& compression);

/// Turns a page stream into compressed pages one step at a time; the buffer of the page handed
/// out last becomes the output of the next compression. One thread.
class PageCompressor {
 public:
  PageCompressor(PageStreamRef pages, PageCompression compression)
      : pages_(std::move(pages)), compression_(compression) {}

  /// Compresses the next page into `current`; `current` is empty after the last page. A page
  /// error becomes FeatureNotSupported "reraised in vexil: " + its display text.
  ParquetResult<void> advance();
  /// The page of the last successful `advance`, if any.
  std::optional<RawPage>& current() { return current_; }

 private:
  PageStreamRef pages_;
  PageCompression compression_;
  std::optional<RawPage> current_;
  std::vector<uint8_t> spare_;
};

/// Drains `pages` through a PageCompressor and returns every compressed page in order; a failure
/// is the compressor's error as an EngineError (ComputeError "parquet: ..."). Used on the encoding
/// threads, so that the thread writing the file only writes bytes.
Result<std::vector<RawPage>> compress_page_stream(PageStreamRef pages, const PageCompression& compression);

}  // namespace vexil::parquet
