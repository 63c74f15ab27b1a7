/// LZ4 frames through the library's streaming frame API; Zstandard through the shared frame codec.
#include "vexil-arrow/io/ipc/compression.h"

#include <lz4frame.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "vexil-utils/zstd_frame.h"

namespace vexil::arrow::ipc {

namespace {

// Compresses whole buffers into one frame appended to the output, and decompresses into outputs
// whose size the caller already knows. LZ4 input is fed in pieces of this size through one scratch
// buffer, while Zstandard takes it in one call. IpcStreamDecoder keeps its read position and
// library context between calls of fill, so successive fills continue the same stream;
// decompress_lz4 is a single fill of a temporary decoder. Library failures become IO errors
// through codec_error.
constexpr size_t kLz4Piece = 65536;

// The libraries report a text but no system error number, so EIO stands for all of them.
EngineError codec_error(std::string_view text) { return EngineError::io(IoError{EIO, std::string(text)}); }

// Owns a compression or decompression context for one call.
struct Lz4CContext {
  LZ4F_cctx* ctx = nullptr;
  // Runs on every return path. Freeing a null context does nothing, so a failed creation needs no
  // special case.
  ~Lz4CContext() { LZ4F_freeCompressionContext(ctx); }
};

}  // namespace

// An error midway leaves the part of the frame written so far in `out`.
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
  // The library may hold input back, so an update can return 0 bytes without error; the rest comes
  // out at the end of the frame.
  prefs.autoFlush = 0;
  // One scratch of the bound of a whole piece; the header and the end mark fit in it too.
  const size_t bound = std::max<size_t>(LZ4F_compressBound(kLz4Piece, &prefs), LZ4F_HEADER_SIZE_MAX);
  std::vector<uint8_t> scratch(bound);
  rc = LZ4F_compressBegin(c.ctx, scratch.data(), scratch.size(), &prefs);
  if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
  out.insert(out.end(), scratch.begin(), scratch.begin() + ptrdiff_t(rc));
  // 150000 bytes go in as 65536, 65536 and 18928. Empty input skips the loop and still yields a
  // complete empty frame.
  for (size_t pos = 0; pos < in.size(); pos += kLz4Piece) {
    const size_t n = std::min(kLz4Piece, in.size() - pos);
    rc = LZ4F_compressUpdate(c.ctx, scratch.data(), scratch.size(), in.data() + pos, n, nullptr);
    if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
    out.insert(out.end(), scratch.begin(), scratch.begin() + ptrdiff_t(rc));
  }
  // Flushes what is still held back, then writes the end mark and the content checksum.
  rc = LZ4F_compressEnd(c.ctx, scratch.data(), scratch.size(), nullptr);
  if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
  out.insert(out.end(), scratch.begin(), scratch.begin() + ptrdiff_t(rc));
  return ok();
}

Status compress_zstd(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  if (auto err = zstd_compress_append(in, 0, out)) return codec_error(*err);
  return ok();
}

// Everything but Lz4Frame goes to Zstandard, so the caller must handle None before calling.
Status compress_ipc_buffer(IpcCompression codec, std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  return codec == IpcCompression::Lz4Frame ? compress_lz4(in, out) : compress_zstd(in, out);
}

Status decompress_lz4(std::span<const uint8_t> in, std::span<uint8_t> out) {
  IpcStreamDecoder d(IpcCompression::Lz4Frame, in);
  return d.fill(out);
}

Status decompress_zstd(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (auto err = zstd_decompress_fill(in, out)) return codec_error(*err);
  return ok();
}

// No library context is made here; the first fill creates it, where a failure can be returned.
IpcStreamDecoder::IpcStreamDecoder(IpcCompression codec, std::span<const uint8_t> in) : codec_(codec), in_(in) {}

IpcStreamDecoder::IpcStreamDecoder(IpcStreamDecoder&& o) noexcept
    : codec_(o.codec_), in_(o.in_), in_pos_(o.in_pos_), lz4_(o.lz4_), zstd_(std::move(o.zstd_)) {
  // Both objects would otherwise free the same context.
  o.lz4_ = nullptr;
}

IpcStreamDecoder::~IpcStreamDecoder() { LZ4F_freeDecompressionContext(static_cast<LZ4F_dctx*>(lz4_)); }

// Bytes beyond `out` stay in the stream for the next call.
Status IpcStreamDecoder::fill(std::span<uint8_t> out) {
  size_t out_pos = 0;
  if (codec_ == IpcCompression::Zstd) {
    if (!zstd_) zstd_.emplace();
    while (out_pos < out.size()) {
      const size_t before_in = in_pos_;
      const size_t before_out = out_pos;
      if (auto err = zstd_->step(in_, in_pos_, out, out_pos)) return codec_error(*err);
      if (in_pos_ == before_in && out_pos == before_out) break;  // the stream has ended
    }
  } else {
    if (lz4_ == nullptr) {
      LZ4F_dctx* ctx = nullptr;
      const size_t rc = LZ4F_createDecompressionContext(&ctx, LZ4F_VERSION);
      if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
      lz4_ = ctx;
    }
    auto* ctx = static_cast<LZ4F_dctx*>(lz4_);
    while (out_pos < out.size()) {
      size_t src = in_.size() - in_pos_;
      size_t dst = out.size() - out_pos;
      // `src` and `dst` hold the available sizes on entry and the used sizes on return. A result
      // of 0 marks the end of a frame; with input left, the loop goes on to the next frame.
      const size_t rc = LZ4F_decompress(ctx, out.data() + out_pos, &dst, in_.data() + in_pos_, &src, nullptr);
      if (LZ4F_isError(rc)) return codec_error(LZ4F_getErrorName(rc));
      in_pos_ += src;
      out_pos += dst;
      // A finished frame followed by nothing, or no progress at all: the input has ended.
      if ((src == 0 && dst == 0) || (rc == 0 && in_pos_ == in_.size())) break;
    }
  }
  if (out_pos < out.size()) return codec_error("failed to fill whole buffer");
  return ok();
}

}  // namespace vexil::arrow::ipc
