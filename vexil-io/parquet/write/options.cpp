/// Write option conversions.
#include "vexil-io/parquet/write/options.h"

namespace vexil::io {

// Maps a user's write options onto the page writers' options, page_write_options calling
// write_compression_to_page for the codec; only the chosen codec's level is read, so a zstd level
// set beside Gzip has no effect.
parquet::PageCompression write_compression_to_page(const WriteCompression& c) {
  using K = WriteCompression::Kind;
  using parquet::PageCodec;
  switch (c.kind) {
    case K::Uncompressed: return parquet::PageCompression(PageCodec::Uncompressed);
    case K::Snappy: return parquet::PageCompression(PageCodec::Snappy);
    case K::Gzip: return parquet::PageCompression::gzip(c.gzip_level);
    case K::Lzo: return parquet::PageCompression(PageCodec::Lzo);
    case K::Brotli: return parquet::PageCompression::brotli(c.brotli_level);
    case K::Zstd: return parquet::PageCompression::zstd(c.zstd_level);
    // Leaves the switch so that the final return also covers a value outside the enumerators.
    case K::Lz4Raw: break;
  }
  return parquet::PageCompression(PageCodec::Lz4Raw);
}

parquet::PageWriteOptions page_write_options(const ParquetWriteOptions& options) {
  parquet::PageWriteOptions o;
  o.statistics = options.statistics;
  o.compression = write_compression_to_page(options.compression);
  o.version = parquet::DataPageVersion::V1;
  o.data_page_size = options.data_page_size;
  return o;
}

}  // namespace vexil::io
