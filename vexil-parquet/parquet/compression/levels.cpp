/// Checked compression levels, codec names and the debug text of a page compression.
#include <fmt/format.h>

#include "vexil-parquet/parquet/compression/codec.h"

namespace vexil::parquet {
namespace {

// Maps integers to codecs, checks compression levels and builds the page compressions that carry
// them. Each try_new tests the range before it constructs a level, and the factories take those
// level objects instead of raw numbers. A missing level stays empty here, and the compressor puts
// in the default later.
ParquetFormatError range_error(int64_t lo, int64_t hi) {
  return ParquetFormatError::invalid_parameter(
      fmt::format("valid compression range {}..={} exceeded.", lo, hi));
}

}  // namespace

std::string_view page_codec_name(PageCodec codec) {
  switch (codec) {
    case PageCodec::Uncompressed:
      return "Uncompressed";
    case PageCodec::Snappy:
      return "Snappy";
    case PageCodec::Gzip:
      return "Gzip";
    case PageCodec::Lzo:
      return "Lzo";
    case PageCodec::Brotli:
      return "Brotli";
    case PageCodec::Lz4:
      return "Lz4";
    case PageCodec::Zstd:
      return "Zstd";
    case PageCodec::Lz4Raw:
      return "Lz4Raw";
  }
  // Reached only when the value matches none of the cases above.
  return "Unknown";
}

std::optional<PageCodec> page_codec_from_i32(int32_t value) {
  // The test comes before the cast, so 8 or -1 gives nothing instead of an unnamed codec.
  if (value < 0 || value > 7) return std::nullopt;
  return PageCodec(value);
}

ParquetResult<GzipLevel> GzipLevel::try_new(uint8_t level) {
  // The level is unsigned, so only the upper limit is tested and kMin just fills the message. A
  // kMin above 0 would need its own test.
  if (level > kMax) return std::unexpected(range_error(kMin, kMax));
  return GzipLevel(level);
}

ParquetResult<BrotliLevel> BrotliLevel::try_new(uint32_t level) {
  if (level > kMax) return std::unexpected(range_error(kMin, kMax));
  return BrotliLevel(level);
}

ParquetResult<ZstdLevel> ZstdLevel::try_new(int32_t level) {
  // Zstd levels can be negative, so both ends are tested.
  if (level < kMin || level > kMax) return std::unexpected(range_error(kMin, kMax));
  return ZstdLevel(level);
}

PageCompression PageCompression::gzip(std::optional<GzipLevel> level) {
  PageCompression c(PageCodec::Gzip);
  if (level) c.level_ = level->value();
  return c;
}

PageCompression PageCompression::brotli(std::optional<BrotliLevel> level) {
  PageCompression c(PageCodec::Brotli);
  if (level) c.level_ = int32_t(level->value());
  return c;
}

PageCompression PageCompression::zstd(std::optional<ZstdLevel> level) {
  PageCompression c(PageCodec::Zstd);
  if (level) c.level_ = level->value();
  return c;
}

// Zstd at level 3 gives "Zstd(Some(ZstdLevel(3)))", without a level "Zstd(None)", and Snappy just
// "Snappy". The compressor puts this text in its error for unsupported codecs.
std::string PageCompression::debug() const {
  std::string_view name = page_codec_name(codec_);
  const char* level_type = codec_ == PageCodec::Gzip     ? "GzipLevel"
                           : codec_ == PageCodec::Brotli ? "BrotliLevel"
                           : codec_ == PageCodec::Zstd   ? "ZstdLevel"
                                                         : nullptr;
  if (level_type == nullptr) return std::string(name);
  if (!level_) return fmt::format("{}(None)", name);
  return fmt::format("{}(Some({}({})))", name, level_type, *level_);
}

}  // namespace vexil::parquet
