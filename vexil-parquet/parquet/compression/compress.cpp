/// Page compression: raw Snappy, gzip around raw DEFLATE, Brotli, zstd frames and raw LZ4 blocks.
#include <brotli/encode.h>
#include <fmt/format.h>
#include <lz4.h>
#include <snappy.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <limits>
#include <new>

#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-utils/zstd_frame.h"

namespace vexil::parquet {
namespace {

// Compresses one page and appends the result to a byte vector that may already hold data. Control
// enters at compress_page_bytes, which turns allocation exceptions into error results, and passes
// to compress_any, which picks the codec and fills in a default level when none was set. Snappy
// and LZ4 enlarge the vector to a worst-case bound, write in place and cut it back, while Brotli
// goes through a small stage buffer. After a failure the vector can keep partial output, so what
// lies past its old size is not usable.
ParquetFormatError io_error(std::string_view text) {
  return ParquetFormatError::out_of_spec(fmt::format("underlying IO error: {}", text));
}

// Grows `out` by `bound` bytes and returns where the new bytes start.
size_t grow(std::vector<uint8_t>& out, size_t bound) {
  size_t start = out.size();
  out.resize(start + bound);
  return start;
}

ParquetResult<void> compress_snappy(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();
  const uint64_t n = in.size();
  // The worst-case output must fit 32 bits too, not just the input. With n = 3,700,000,000 the sum
  // is 4,316,666,698, above 4,294,967,295, so the page is refused although n itself fits.
  if (n > kMax32 || 32 + n + n / 6 > kMax32) {
    return std::unexpected(ParquetFormatError::out_of_spec(
        fmt::format("underlying snap error: snappy: input buffer (size = {}) is larger than "
                    "allowed (size = {})",
                    n, kMax32)));
  }
  size_t start = grow(out, snappy::MaxCompressedLength(n));
  size_t written = 0;
  snappy::RawCompress(reinterpret_cast<const char*>(in.data()), n,
                      reinterpret_cast<char*>(out.data() + start), &written);
  out.resize(start + written);
  return {};
}

// One gzip member: a fixed ten-byte header (no name, mtime 0, OS 255), raw DEFLATE, CRC-32, size.
ParquetResult<void> compress_gzip(std::span<const uint8_t> in, uint8_t level,
                                  std::vector<uint8_t>& out) {
  // The header's hint about effort: 2 for level 9 and up, 4 for levels 0 and 1, and 0 for the
  // rest, such as level 6.
  const uint8_t xfl = level >= 9 ? 2 : level < 2 ? 4 : 0;
  const uint8_t header[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, xfl, 0xFF};
  out.insert(out.end(), header, header + 10);

  // Zeroed fields make zlib use its default allocator. The negative window bits below select raw
  // DEFLATE with a 32 KiB window, since the gzip header and trailer are written by hand here.
  z_stream zs{};
  // DEFLATE stops at 9; level 10 compresses as 9.
  if (deflateInit2(&zs, level > 9 ? 9 : level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(io_error("failed to initialise the deflate stream"));
  }
  const size_t bound = deflateBound(&zs, in.size());
  grow(out, bound);
  // zlib counts in 32-bit units, so very large inputs go in slices; the bound normally suffices,
  // and the output grows further only if it does not.
  constexpr size_t kSlice = size_t(1) << 30;
  const uint8_t* src = in.data();
  size_t left = in.size();
  size_t out_left = bound;
  int rc = Z_OK;
  // Runs at least once, so empty input still gives a complete DEFLATE stream.
  do {
    if (out_left == 0) {
      out.resize(out.size() + 65536);
      out_left = 65536;
    }
    // The write position is worked out afresh each round because a resize can move the buffer.
    // With 5 old bytes, the 10-byte header and a bound of 100, the size is 115 and writing starts
    // at 115 - 100 = 15.
    zs.next_out = out.data() + (out.size() - out_left);
    zs.avail_out = uInt(std::min(out_left, kSlice));
    zs.next_in = const_cast<Bytef*>(src);
    zs.avail_in = uInt(std::min(left, kSlice));
    // True once the rest fits in one slice. As `left` only shrinks, it then stays true, and zlib
    // requires Z_FINISH to be repeated until the stream ends. If each slice is consumed whole, 2.5
    // GiB takes two Z_NO_FLUSH calls before the finish.
    const bool last = zs.avail_in == left;
    const uInt in0 = zs.avail_in, out0 = zs.avail_out;
    rc = deflate(&zs, last ? Z_FINISH : Z_NO_FLUSH);
    src += in0 - zs.avail_in;
    left -= in0 - zs.avail_in;
    out_left -= out0 - zs.avail_out;
  } while (rc == Z_OK || rc == Z_BUF_ERROR);
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) {
    return std::unexpected(io_error(zs.msg != nullptr ? zs.msg : "deflate failed"));
  }
  out.resize(out.size() - out_left);

  uLong crc = crc32(0, nullptr, 0);
  for (size_t off = 0; off < in.size(); off += (1u << 30)) {
    crc = crc32(crc, in.data() + off, uInt(std::min<size_t>(in.size() - off, 1u << 30)));
  }
  // Gzip keeps the size modulo 2^32, so an input of 2^32 + 10 bytes records 10. The words are
  // copied in host byte order, while the format is little-endian.
  const uint32_t trailer[2] = {uint32_t(crc), uint32_t(in.size())};
  uint8_t bytes[8];
  std::memcpy(bytes, trailer, 8);
  out.insert(out.end(), bytes, bytes + 8);
  return {};
}

// A Brotli stream at `quality` with a 22-bit window: all input, a flush, then the finish.
ParquetResult<void> compress_brotli(std::span<const uint8_t> in, uint32_t quality,
                                    std::vector<uint8_t>& out) {
  BrotliEncoderState* st = BrotliEncoderCreateInstance(nullptr, nullptr, nullptr);
  if (st == nullptr) return std::unexpected(io_error("Invalid Data"));
  BrotliEncoderSetParameter(st, BROTLI_PARAM_QUALITY, quality);
  BrotliEncoderSetParameter(st, BROTLI_PARAM_LGWIN, 22);
  std::array<uint8_t, 4096> stage;
  size_t avail_in = in.size();
  const uint8_t* next_in = in.data();
  bool ok = true;
  // The first operation takes in all the input, so the flush and the finish add none. Each is
  // repeated with an emptied stage until it completes, because Brotli does not allow switching
  // while one is still pending.
  for (BrotliEncoderOperation op :
       {BROTLI_OPERATION_PROCESS, BROTLI_OPERATION_FLUSH, BROTLI_OPERATION_FINISH}) {
    for (;;) {
      size_t avail_out = stage.size();
      uint8_t* next_out = stage.data();
      if (!BrotliEncoderCompressStream(st, op, &avail_in, &next_in, &avail_out, &next_out,
                                       nullptr)) {
        ok = false;
        break;
      }
      out.insert(out.end(), stage.data(), next_out);
      const bool done = op == BROTLI_OPERATION_PROCESS ? avail_in == 0
                        : op == BROTLI_OPERATION_FLUSH ? !BrotliEncoderHasMoreOutput(st)
                                                       : BrotliEncoderIsFinished(st);
      if (done && !BrotliEncoderHasMoreOutput(st)) break;
    }
    if (!ok) break;
  }
  BrotliEncoderDestroyInstance(st);
  if (!ok) return std::unexpected(io_error("Invalid Data"));
  return {};
}

ParquetResult<void> compress_zstd(std::span<const uint8_t> in, int32_t level,
                                  std::vector<uint8_t>& out) {
  if (auto err = zstd_compress_append(in, level, out)) return std::unexpected(io_error(*err));
  return {};
}

ParquetResult<void> compress_lz4_raw(std::span<const uint8_t> in, std::vector<uint8_t>& out) {
  // LZ4 takes int sizes, so the first test must come before the cast. The second catches sizes
  // that fit an int but exceed LZ4's own limit, where the bound is 0.
  if (in.size() >= (size_t(1) << 31) || LZ4_compressBound(int(in.size())) <= 0) {
    return std::unexpected(io_error("Compression input too long."));
  }
  const int bound = LZ4_compressBound(int(in.size()));
  size_t start = grow(out, size_t(bound));
  int written =
      LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                           reinterpret_cast<char*>(out.data() + start), int(in.size()), bound);
  if (written <= 0) {
    out.resize(start);
    return std::unexpected(io_error("Compression failed"));
  }
  out.resize(start + size_t(written));
  return {};
}

ParquetResult<void> compress_any(const PageCompression& c, std::span<const uint8_t> in,
                                 std::vector<uint8_t>& out) {
  switch (c.codec()) {
    case PageCodec::Uncompressed:
      // An error rather than a plain copy: callers must handle uncompressed pages before coming
      // here.
      return std::unexpected(ParquetFormatError::invalid_parameter("Compressing uncompressed"));
    case PageCodec::Snappy:
      return compress_snappy(in, out);
    case PageCodec::Gzip:
      return compress_gzip(in, uint8_t(c.level().value_or(GzipLevel::kDefault)), out);
    case PageCodec::Brotli:
      return compress_brotli(in, uint32_t(c.level().value_or(BrotliLevel::kDefault)), out);
    case PageCodec::Zstd:
      return compress_zstd(in, c.level().value_or(ZstdLevel::kDefault), out);
    case PageCodec::Lz4Raw:
      return compress_lz4_raw(in, out);
    case PageCodec::Lzo:
    // The legacy LZ4 codec can be read by the decompressor but is not written.
    case PageCodec::Lz4:
      break;
  }
  return std::unexpected(ParquetFormatError::feature_not_supported(
      fmt::format("Compression {} is not supported", c.debug())));
}

}  // namespace

ParquetResult<void> compress_page_bytes(const PageCompression& compression,
                                        std::span<const uint8_t> input,
                                        std::vector<uint8_t>& output) {
  try {
    return compress_any(compression, input, output);
  } catch (const std::length_error&) {
    // The vector throws length_error when asked to exceed its max_size, and bad_alloc when memory
    // runs out; the flag keeps the two apart.
    return std::unexpected(parquet_error_from_alloc_error(true));
  } catch (const std::bad_alloc&) {
    return std::unexpected(parquet_error_from_alloc_error(false));
  }
}

}  // namespace vexil::parquet
