/// Compression signatures of scan inputs.
#include "vexil-io/utils/compression.h"

#include "vexil-error/panic.h"

namespace vexil::io {

// Compares an input's leading bytes with three signatures; maybe_decompress_bytes turns a hit into
// an error and otherwise returns the same span, leaving scratch untouched.
std::optional<CompressionKind> detect_compression(std::span<const uint8_t> b) {
  // This one length check lets the tests below index up to b[3]; an empty span also ends here.
  if (b.size() < 4) return std::nullopt;
  if (b[0] == 0x1F && b[1] == 0x8B) return CompressionKind::Gzip;
  if (b[0] == 0x28 && b[1] == 0xB5 && b[2] == 0x2F && b[3] == 0xFD) return CompressionKind::Zstd;
  if (b[0] == 0x78 && (b[1] == 0x01 || b[1] == 0x9C || b[1] == 0xDA)) return CompressionKind::Zlib;
  return std::nullopt;
}

Result<std::span<const uint8_t>> maybe_decompress_bytes(std::span<const uint8_t> bytes,
                                                        std::vector<uint8_t>& scratch) {
  VEXIL_ASSERT(scratch.empty(), "assertion failed: out.is_empty()");
  if (detect_compression(bytes)) return EngineError::compute("activate 'decompress, ' feature");
  return bytes;
}

}  // namespace vexil::io
