/// LZ4 frames through the library's streaming frame API; Zstandard through the shared frame codec.
#include "vexil-arrow/io/ipc/compression.h"

#include <lz4frame.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "vexil-utils/zstd_frame.h"

namespace vexil::arrow::ipc {

namespace {

constexpr size_t kLz4Piece = 65536;

EngineError codec_error(std::string_view text) { return EngineError::io(IoError{EIO, std::string(text)}); }

// Owns a compression or decompression context for one call.
struct Lz4CContext {
  LZ4F_cctx* ctx = nullptr;
  ~Lz4CContext() { LZ4F_freeCompressionContext(ctx); }
};
struct Lz4DContext {
  LZ4F_dctx* ctx = nullptr;
  ~Lz4DContext() { LZ4F_freeDecompressionContext(ctx); }
};

}  // namespace

Status compress_lz4(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  Lz4CContext c;
  size_t rc = LZ4F_createCompressionContext(&c.ctx, LZ4F_VERSION);
  if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
  LZ4F_preferences_t prefs{};
  prefs.frameInfo.blockSizeID = LZ4F_max64KB;
  prefs.frameInfo.blockMode = LZ4F_blockLinked;
  prefs.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
  prefs.frameInfo.blockChecksumFlag = LZ4F_blockChecksumEnabled;
  prefs.compressionLevel = 0;
  prefs.autoFlush = 0;
  // One scratch of the bound of a whole piece; the header and the end mark fit in it too.
  const size_t bound = std::max<size_t>(LZ4F_compressBound(kLz4Piece, &prefs), LZ4F_HEADER_SIZE_MAX);
  std::vector<uint8_t> scratch(bound);
  rc = LZ4F_compressBegin(c.ctx, scratch.data(), scratch.size(), &prefs);
  if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
  out.insert(out.end(), scratch.begin(), scratch.begin() + ptrdiff_t(rc));
  for (size_t pos = 0; pos < in.size(); pos += kLz4Piece) {
    const size_t n = std::min(kLz4Piece, in.size() - pos);
    rc = LZ4F_compressUpdate(c.ctx, scratch.data(), scratch.size(), in.data() + pos, n, nullptr);
    if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
    out.insert(out.end(), scratch.begin(), scratch.begin() + ptrdiff_t(rc));
  }
  rc = LZ4F_compressEnd(c.ctx, scratch.data(), scratch.size(), nullptr);
  if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
  out.insert(out.end(), scratch.begin(), scratch.begin() + ptrdiff_t(rc));
  return ok();
}

Status compress_zstd(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  if (auto err = zstd_compress_append(in, 0, out)) return codec_error(*err);
  return ok();
}

Status compress_ipc_buffer(IpcCompression codec, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  return codec == IpcCompression::Lz4Frame ? compress_lz4(in, out) : compress_zstd(in, out);
}

Status decompress_lz4(std::span<const uint8_t> in, std::span<uint8_t> out) {
  Lz4DContext d;
  size_t rc = LZ4F_createDecompressionContext(&d.ctx, LZ4F_VERSION);
  if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
  size_t in_pos = 0;
  size_t out_pos = 0;
  while (out_pos < out.size()) {
    size_t src = in.size() - in_pos;
    size_t dst = out.size() - out_pos;
    rc = LZ4F_decompress(d.ctx, out.data() + out_pos, &dst, in.data() + in_pos, &src, nullptr);
    if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
    in_pos += src;
    out_pos += dst;
    // A finished frame followed by nothing, or no progress at all: the input has ended.
    if ((src == 0 && dst == 0) || (rc == 0 && in_pos == in.size())) break;
  }
  if (out_pos < out.size()) return codec_error("failed to fill whole buffer");
  return ok();
}

Status decompress_zstd(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (auto err = zstd_decompress_fill(in, out)) return codec_error(*err);
  return ok();
}

}  // namespace vexil::arrow::ipc
