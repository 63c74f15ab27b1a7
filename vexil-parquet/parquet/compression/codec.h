/// Page codecs, their checked compression levels, and page compression and decompression.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

/// The codec of a stored page or column chunk, numbered as the format's CompressionCodec.
enum class PageCodec : uint8_t {
  Uncompressed = 0,
  Snappy = 1,
  Gzip = 2,
  Lzo = 3,
  Brotli = 4,
  Lz4 = 5,
  Zstd = 6,
  Lz4Raw = 7,
};

/// Returns the bare variant name ("Uncompressed", "Snappy", ..., "Lz4Raw").
std::string_view page_codec_name(PageCodec codec);
/// Returns the codec numbered `value` (0 to 7), or nothing for any other number.
std::optional<PageCodec> page_codec_from_i32(int32_t value);

/// A DEFLATE level for gzip pages, 0 to 10 (10 compresses as 9, the stage's highest).
class GzipLevel {
 public:
  static constexpr uint8_t kMin = 0, kMax = 10, kDefault = 6;
  /// Returns the level, or InvalidParameter "valid compression range 0..=10 exceeded.".
  static ParquetResult<GzipLevel> try_new(uint8_t level);
  uint8_t value() const { return value_; }
  bool operator==(const GzipLevel&) const = default;

 private:
  explicit GzipLevel(uint8_t v) : value_(v) {}
  uint8_t value_;
};

/// A Brotli quality, 0 to 11.
class BrotliLevel {
 public:
  static constexpr uint32_t kMin = 0, kMax = 11, kDefault = 1;
  /// Returns the level, or InvalidParameter "valid compression range 0..=11 exceeded.".
  static ParquetResult<BrotliLevel> try_new(uint32_t level);
  uint32_t value() const { return value_; }
  bool operator==(const BrotliLevel&) const = default;

 private:
  explicit BrotliLevel(uint32_t v) : value_(v) {}
  uint32_t value_;
};

/// A zstd level, 1 to 22; without one, pages use the library's own default (level 0).
class ZstdLevel {
 public:
  static constexpr int32_t kMin = 1, kMax = 22, kDefault = 0;
  /// Returns the level, or InvalidParameter "valid compression range 1..=22 exceeded.".
  static ParquetResult<ZstdLevel> try_new(int32_t level);
  int32_t value() const { return value_; }
  bool operator==(const ZstdLevel&) const = default;

 private:
  explicit ZstdLevel(int32_t v) : value_(v) {}
  int32_t value_;
};

/// A codec with its optional level, as the page writer is given it. Only Gzip, Brotli and Zstd
/// carry a level; the factories are the only way to attach one, so every level is in range.
class PageCompression {
 public:
  /// A codec without a level (for Gzip, Brotli and Zstd: their default level).
  constexpr PageCompression(PageCodec codec = PageCodec::Uncompressed) : codec_(codec) {}  // NOLINT
  static PageCompression gzip(std::optional<GzipLevel> level);
  static PageCompression brotli(std::optional<BrotliLevel> level);
  static PageCompression zstd(std::optional<ZstdLevel> level);

  PageCodec codec() const { return codec_; }
  /// Returns the level given at construction, if any.
  std::optional<int32_t> level() const { return level_; }
  /// Returns "Snappy", "Gzip(None)", "Zstd(Some(ZstdLevel(3)))", ...
  std::string debug() const;
  bool operator==(const PageCompression&) const = default;

 private:
  PageCodec codec_;
  std::optional<int32_t> level_;
};

/// Appends `input` compressed with `compression` to `output`, keeping what `output` already holds
/// (a V2 page's level bytes). Uncompressed, Lzo and the legacy Lz4 are refused. On failure
/// `output` may hold a partial tail, which the caller discards.
ParquetResult<void> compress_page_bytes(const PageCompression& compression,
                                        std::span<const uint8_t> input,
                                        std::vector<uint8_t>& output);

/// Decompresses `input` into exactly `output.size()` bytes (the page's uncompressed size). A stream
/// that yields fewer bytes fails ("failed to fill whole buffer"), one that yields more fails with
/// OutOfSpec "the page decompresses to more than the N bytes its header declares"; stream codecs
/// are decoded to their end, so a gzip member's CRC-32 and length are checked (a mismatch is
/// zlib's error). Safe on any input bytes; `output` may be partly written on failure.
ParquetResult<void> decompress_page_bytes(PageCodec codec, std::span<const uint8_t> input,
                                          std::span<uint8_t> output);

/// Appends the `size` bytes that `input` decompresses to onto `output`, with the checks of
/// `decompress_page_bytes`. Memory grows with the output actually produced (a block codec's size
/// is checked against its input first), so a page that declares far more than its stream holds
/// fails without reserving the declared size. On failure `output` may hold a partial tail.
ParquetResult<void> decompress_page_bytes_to(PageCodec codec, std::span<const uint8_t> input,
                                             uint64_t size, std::vector<uint8_t>& output);

}  // namespace vexil::parquet
