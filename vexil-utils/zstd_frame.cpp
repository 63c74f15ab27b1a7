/// Zstandard frames through the library's one-shot compressor and streaming decoder.
#include "vexil-utils/zstd_frame.h"

#include <zstd.h>

namespace vexil {

std::optional<std::string_view> zstd_compress_append(std::span<const uint8_t> in, int level,
                                                     std::vector<uint8_t>& out) {
  ZSTD_CCtx* ctx = ZSTD_createCCtx();
  if (ctx == nullptr) return "Allocation error : not enough memory";
  const size_t start = out.size();
  size_t rc = ZSTD_CCtx_setParameter(ctx, ZSTD_c_compressionLevel, level);
  if (!ZSTD_isError(rc)) {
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

std::optional<std::string_view> zstd_decompress_fill(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (out.empty()) return std::nullopt;
  ZSTD_DCtx* ctx = ZSTD_createDCtx();
  if (ctx == nullptr) return "Allocation error : not enough memory";
  ZSTD_inBuffer ib{in.data(), in.size(), 0};
  ZSTD_outBuffer ob{out.data(), out.size(), 0};
  size_t rc = 0;
  while (ob.pos < ob.size) {
    const size_t in_before = ib.pos;
    const size_t out_before = ob.pos;
    rc = ZSTD_decompressStream(ctx, &ob, &ib);
    if (ZSTD_isError(rc)) break;
    if (ib.pos == in_before && ob.pos == out_before) break;  // no progress: the input has ended
  }
  ZSTD_freeDCtx(ctx);
  if (ob.pos == ob.size) return std::nullopt;
  if (ZSTD_isError(rc)) return ZSTD_getErrorName(rc);
  return "failed to fill whole buffer";
}

}  // namespace vexil
