/// The options of a Parquet file write, as users choose them, and their conversion into the page
/// writers' options.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/compression/codec.h"

namespace vexil::io {

/// The codec a user asks for; LZ4 is always the raw block codec.
struct WriteCompression {
  enum class Kind : uint8_t { Uncompressed = 0, Snappy = 1, Gzip = 2, Lzo = 3, Brotli = 4, Zstd = 5, Lz4Raw = 6 };
  Kind kind = Kind::Zstd;
  std::optional<parquet::GzipLevel> gzip_level;
  std::optional<parquet::BrotliLevel> brotli_level;
  std::optional<parquet::ZstdLevel> zstd_level;
};

/// Returns the page codec of a user choice (Zstd tag 5 becomes 6, Lz4Raw 6 becomes 7); an absent
/// level stays absent so the codec takes its default.
parquet::PageCompression write_compression_to_page(const WriteCompression& compression);

/// The options of one Parquet file write.
struct ParquetWriteOptions {
  WriteCompression compression;
  parquet::StatisticsOptions statistics;
  /// Not consulted by the batched writer: every non-empty record batch becomes one row group.
  std::optional<size_t> row_group_size;
  std::optional<uint64_t> data_page_size;
  bool maintain_order = false;
};

/// Returns the page writers' options: the codec, the statistics, version 1 pages, the page size.
parquet::PageWriteOptions page_write_options(const ParquetWriteOptions& options);

}  // namespace vexil::io
