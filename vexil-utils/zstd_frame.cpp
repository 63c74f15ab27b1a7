/// Zstandard frames through the library's one-shot compressor and streaming decoder.
#include "vexil-utils/zstd_frame.h"

#include <zstd.h>

namespace vexil {

// Compression builds a whole frame in one call, while decompression loops over a streaming decoder
// that keeps its library context between steps. Failures come back as text and success as nullopt.
// The caller's positions carry progress from one decoding step to the next.
std::optional<std::string_view> zstd_compress_append(std::span<const uint8_t> in, int level,
                                                     std::vector<uint8_t>& out) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  if (ctx == nullptr) return "Allocation error : not enough memory";
  const size_t start = out.size();
  size_t rc = ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
  if (!ZSTD_isError(rc)) {
    // Grows to the worst-case size first, then trims to what was written: with start 10 and rc 50,
    // `out` ends at 60 bytes.
    out.resize(start + ZSTD_compressBound(in.size()));
    rc = ZSTD_compress2(ctx, out.data() + start, out.size() - start, in.data(), in.size());
  }
  ZSTD_freeCCtx(ctx);
  if (ZSTD_isError(rc)) {
    out.resize(start);
    return ZSTD_getErrorName(rc);
  }
  out.resize(start + rc);
  return std::nullopt;
}

ZstdStreamDecoder::ZstdStreamDecoder() : ctx_(ZSTD_createDCtx()) {}
ZstdStreamDecoder::~ZstdStreamDecoder() { ZSTD_freeDCtx(static_cast<ZSTD_DCtx*>(ctx_)); }

std::optional<std::string_view> ZstdStreamDecoder::step(std::span<const uint8_t> in, size_t& in_pos,
                                                         std::span<uint8_t> out, size_t& out_pos) {
  if (ctx_ == nullptr) return "Allocation error : not enough memory";
  ZSTD_inBuffer ib{in.data(), in.size(), in_pos};
  ZSTD_outBuffer ob{out.data(), out.size(), out_pos};
  const size_t rc = ZSTD_decompressStream(static_cast<ZSTD_DCtx*>(ctx_), &ob, &ib);
  // Copied back before the error check, so the caller's positions move even when the step fails.
  in_pos = ib.pos;
  out_pos = ob.pos;
  if (ZSTD_isError(rc)) {
    at_frame_end_ = false;
    return ZSTD_getErrorName(rc);
  }
  // Zero means the frame is fully decoded and flushed; the next step can begin another frame.
  at_frame_end_ = rc == 0;
  return std::nullopt;
}

std::optional<std::string_view> zstd_decompress_fill(std::span<const uint8_t> in, std::span<uint8_t> out) {
  // An empty target succeeds without looking at `in`, even if that is malformed.
  if (out.empty()) return std::nullopt;
  ZstdStreamDecoder decoder;
  size_t in_pos = 0;
  size_t out_pos = 0;
  while (out_pos < out.size()) {
    const size_t in_before = in_pos;
    const size_t out_before = out_pos;
    if (auto err = decoder.step(in, in_pos, out, out_pos)) return err;
    if (in_pos == in_before && out_pos == out_before) break;  // no progress: the input has ended
  }
  if (out_pos == out.size()) return std::nullopt;
  return "failed to fill whole buffer";
}

}  // namespace vexil
