/// Page decompression into a buffer of exactly the page's uncompressed size.
#include <brotli/decode.h>
#include <fmt/format.h>
#include <lz4.h>
#include <snappy.h>
#include <zlib.h>

#include <algorithm>
#include <limits>

#include "vexil-parquet/parquet/compression/codec.h"
#include "vexil-utils/zstd_frame.h"

namespace vexil::parquet {
namespace {

constexpr std::string_view kShort = "failed to fill whole buffer";
// The largest block size LZ4 decodes.
constexpr size_t kLz4MaxOutput = 2113929216;

ParquetFormatError io_error(std::string_view text) {
  return ParquetFormatError::out_of_spec(fmt::format("underlying IO error: {}", text));
}

// The output of a streaming decoder: a fixed buffer, or a vector grown as output is produced up
// to the page's declared size, so that a short stream never costs the declared size in memory.
class Out {
 public:
  explicit Out(std::span<uint8_t> fixed)
      : base_(fixed.data()), size_(fixed.size()), target_(fixed.size()) {}
  Out(std::vector<uint8_t>& grow, size_t target, size_t first_step)
      : grow_(&grow), start_(grow.size()), target_(target), first_step_(first_step) {}

  size_t target() const { return target_; }
  size_t pos() const { return pos_; }
  bool full() const { return pos_ == target_; }
  /// Returns the unwritten part of the buffer, growing it first when it is all written.
  std::span<uint8_t> window() {
    if (pos_ == size_ && grow_ != nullptr && size_ < target_) {
      const size_t step = size_ == 0 ? first_step_ : size_;
      size_ = std::min(target_, size_ + std::max<size_t>(step, 1));
      grow_->resize(start_ + size_);
      base_ = grow_->data() + start_;
    }
    return {base_ + pos_, size_ - pos_};
  }
  void advance(size_t n) { pos_ += n; }

 private:
  uint8_t* base_ = nullptr;
  size_t size_ = 0;
  size_t pos_ = 0;
  std::vector<uint8_t>* grow_ = nullptr;
  size_t start_ = 0;
  size_t target_;
  size_t first_step_ = 0;
};

// Reads the uncompressed length at the front of a raw Snappy block.
ParquetResult<uint64_t> snappy_declared_length(std::span<const uint8_t> in) {
  if (in.empty()) return parquet_error_from_snappy_error("snappy: corrupt input (empty)");
  uint64_t declared = 0;
  size_t i = 0;
  for (int shift = 0;; shift += 7) {
    if (i == in.size() || shift > 28) {
      return parquet_error_from_snappy_error("snappy: corrupt input (invalid length header)");
    }
    const uint8_t b = in[i++];
    declared |= uint64_t(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
  }
  if (declared > std::numeric_limits<uint32_t>::max()) {
    return parquet_error_from_snappy_error("snappy: corrupt input (length header too large)");
  }
  return declared;
}

// Raw Snappy: the length header must announce exactly the page's size. A shorter block would
// leave the rest of the buffer (a reused scratch) as it was, which is read as values later.
ParquetResult<void> decompress_snappy(std::span<const uint8_t> in, std::span<uint8_t> out) {
  VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t declared, snappy_declared_length(in));
  if (declared > out.size()) return ParquetFormatError::out_of_spec("snappy header out of spec");
  if (declared < out.size()) return io_error(kShort);
  if (!snappy::RawUncompress(reinterpret_cast<const char*>(in.data()), in.size(),
                             reinterpret_cast<char*>(out.data()))) {
    return parquet_error_from_snappy_error("snappy: corrupt input");
  }
  return {};
}

// A stream whose bytes fill the page but go on: the page is not what its header declares.
ParquetFormatError longer_than_declared(size_t declared) {
  return ParquetFormatError::out_of_spec(
      fmt::format("the page decompresses to more than the {} bytes its header declares", declared));
}

// Where a stream decoder writes: the page's unwritten part, or, once the page is full, a spill
// buffer whose first byte proves the stream longer than the page.
std::span<uint8_t> next_window(Out& out, std::span<uint8_t> spill) {
  return out.full() ? spill : out.window();
}

// Gzip members, each decoded to its end, so that its trailer (CRC-32 and length) is checked: a
// damaged body that still fills the page fails there instead of passing as other values. The
// member's header is parsed by zlib.
ParquetResult<void> decompress_gzip(std::span<const uint8_t> in, Out& out) {
  if (out.target() == 0 && in.empty()) return {};
  z_stream zs{};
  if (inflateInit2(&zs, 16 + 15) != Z_OK)
    return io_error("failed to initialise the inflate stream");
  constexpr size_t kSlice = 32768;  // input buffer size of the stream
  uint8_t spill[64];
  size_t in_pos = 0;
  int rc = Z_OK;
  bool longer = false;
  for (;;) {
    if (zs.avail_in == 0 && in_pos < in.size()) {
      const size_t step = std::min(kSlice, in.size() - in_pos);
      zs.next_in = const_cast<Bytef*>(in.data() + in_pos);
      zs.avail_in = uInt(step);
      in_pos += step;
    }
    const bool was_full = out.full();
    const std::span<uint8_t> w = next_window(out, spill);
    zs.next_out = w.data();
    zs.avail_out = uInt(std::min<size_t>(w.size(), size_t(1) << 30));
    const uInt before = zs.avail_out;
    rc = inflate(&zs, Z_NO_FLUSH);
    const size_t produced = before - zs.avail_out;
    if (was_full && produced > 0) {
      longer = true;
      break;
    }
    if (!was_full) out.advance(produced);
    if (rc == Z_STREAM_END) {
      // Another member may follow; what is left after the last one must be one.
      if (zs.avail_in == 0 && in_pos == in.size()) break;
      if (inflateReset(&zs) != Z_OK) break;
      continue;
    }
    if (rc == Z_BUF_ERROR && zs.avail_in == 0 && in_pos == in.size()) break;  // the input ended
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;
  }
  const char* msg = zs.msg;
  std::string text = msg != nullptr ? msg : "corrupt deflate stream";
  inflateEnd(&zs);
  if (longer) return longer_than_declared(out.target());
  if (rc == Z_STREAM_END && out.full()) return {};
  if (rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR || rc == Z_NEED_DICT) return io_error(text);
  if (rc == Z_MEM_ERROR) return io_error("out of memory");
  // Every byte of the page, but the member cut before its trailer.
  if (out.full()) return io_error("unexpected end of file");
  return io_error(kShort);
}

// A Brotli stream, decoded to its end: it must end exactly where the page does.
ParquetResult<void> decompress_brotli(std::span<const uint8_t> in, Out& out) {
  if (out.target() == 0 && in.empty()) return {};
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (st == nullptr) return io_error("Invalid Data");
  constexpr size_t kSlice = 4096;  // input buffer size of the stream
  uint8_t spill[64];
  size_t in_pos = 0;
  size_t avail_in = 0;
  const uint8_t* next_in = nullptr;
  BrotliDecoderResult rc = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  bool longer = false;
  for (;;) {
    if (avail_in == 0 && rc == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
      if (in_pos == in.size()) break;
      const size_t step = std::min(kSlice, in.size() - in_pos);
      next_in = in.data() + in_pos;
      avail_in = step;
      in_pos += step;
    }
    const bool was_full = out.full();
    const std::span<uint8_t> w = next_window(out, spill);
    size_t avail_out = w.size();
    uint8_t* next_out = w.data();
    rc = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    const size_t produced = w.size() - avail_out;
    if (was_full && produced > 0) {
      longer = true;
      break;
    }
    if (!was_full) out.advance(produced);
    if (rc == BROTLI_DECODER_RESULT_ERROR || rc == BROTLI_DECODER_RESULT_SUCCESS) break;
  }
  BrotliDecoderDestroyInstance(st);
  if (longer) return longer_than_declared(out.target());
  if (rc == BROTLI_DECODER_RESULT_ERROR) return io_error("Invalid Data");
  if (rc == BROTLI_DECODER_RESULT_SUCCESS && out.full()) return {};
  if (out.full()) return io_error("unexpected end of file");
  return io_error(kShort);
}

// Zstd frames, concatenated, decoded to the end of the input (a frame's checksum, when it has one,
// is checked by the library as the frame ends).
ParquetResult<void> decompress_zstd(std::span<const uint8_t> in, Out& out) {
  if (out.target() == 0 && in.empty()) return {};
  ZstdStreamDecoder decoder;
  uint8_t spill[64];
  size_t in_pos = 0;
  std::optional<std::string_view> err;
  bool longer = false;
  for (;;) {
    const bool was_full = out.full();
    const std::span<uint8_t> w = next_window(out, spill);
    size_t written = 0;
    const size_t in_before = in_pos;
    err = decoder.step(in, in_pos, w, written);
    if (was_full && written > 0) {
      longer = true;
      break;
    }
    if (!was_full) out.advance(written);
    if (err) break;
    if (in_pos == in.size() && decoder.at_frame_end()) break;
    if (in_pos == in_before && written == 0) break;  // no progress: the input has ended
  }
  if (longer) return longer_than_declared(out.target());
  if (err) return io_error(*err);
  if (!decoder.at_frame_end() || in_pos != in.size()) {
    return io_error(out.full() ? "unexpected end of file" : kShort);
  }
  if (out.full()) return {};
  return io_error(kShort);
}

// One raw LZ4 block that must decode to exactly the buffer's size.
ParquetResult<void> decompress_lz4_raw(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (out.size() > kLz4MaxOutput) return io_error("Given size parameter is too big");
  if (in.size() > size_t(std::numeric_limits<int>::max())) {
    return io_error("Decompression failed. Input invalid or too long?");
  }
  const int n =
      LZ4_decompress_safe(reinterpret_cast<const char*>(in.data()),
                          reinterpret_cast<char*>(out.data()), int(in.size()), int(out.size()));
  if (n < 0) return io_error("Decompression failed. Input invalid or too long?");
  if (size_t(n) != out.size()) return io_error(kShort);
  return {};
}

uint32_t load_be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The Hadoop framing of the legacy codec: frames of (decompressed size, compressed size, block),
// both sizes big-endian. Returns false when the input is not such a sequence filling `out`.
bool decompress_hadoop_frames(std::span<const uint8_t> in, std::span<uint8_t> out) {
  size_t in_pos = 0, out_pos = 0;
  while (in.size() - in_pos >= 8) {
    const uint32_t expected = load_be32(in.data() + in_pos);
    const uint32_t compressed = load_be32(in.data() + in_pos + 4);
    in_pos += 8;
    if (in.size() - in_pos < compressed) return false;
    if (out.size() - out_pos < expected) return false;
    const size_t room = std::min(out.size() - out_pos, kLz4MaxOutput);
    if (compressed > uint32_t(std::numeric_limits<int>::max())) return false;
    const int n = LZ4_decompress_safe(reinterpret_cast<const char*>(in.data() + in_pos),
                                      reinterpret_cast<char*>(out.data() + out_pos),
                                      int(compressed), int(room));
    if (n < 0 || uint32_t(n) != expected) return false;
    in_pos += compressed;
    out_pos += expected;
    const size_t left = in.size() - in_pos;
    if (!(left > compressed && left >= 8)) break;
  }
  // Every input byte consumed, and the page filled (a short result would leave stale bytes).
  return in_pos == in.size() && out_pos == out.size();
}

ParquetResult<void> decompress_lz4_legacy(std::span<const uint8_t> in, std::span<uint8_t> out) {
  if (in.empty() && out.empty()) return {};
  if (decompress_hadoop_frames(in, out)) return {};
  return decompress_lz4_raw(in, out);
}

// Bounds of what one input byte can yield: a block codec's page that declares more cannot be
// valid, so it is refused before the declared size is allocated.
constexpr uint64_t kLz4MaxRatio = 255;

ParquetResult<void> decompress_any(PageCodec codec, std::span<const uint8_t> input, Out& out,
                                   std::vector<uint8_t>* grow) {
  switch (codec) {
    case PageCodec::Uncompressed:
      return ParquetFormatError::invalid_parameter("Compressing uncompressed");
    case PageCodec::Gzip:
      return decompress_gzip(input, out);
    case PageCodec::Brotli:
      return decompress_brotli(input, out);
    case PageCodec::Zstd:
      return decompress_zstd(input, out);
    case PageCodec::Snappy:
    case PageCodec::Lz4Raw:
    case PageCodec::Lz4: {
      if (grow != nullptr) {
        if (codec == PageCodec::Snappy) {
          // The block's header states its size; check it before allocating.
          VEXIL_PARQUET_ASSIGN_OR_RETURN(uint64_t declared, snappy_declared_length(input));
          if (declared > out.target())
            return ParquetFormatError::out_of_spec("snappy header out of spec");
          if (declared < out.target()) return io_error(kShort);
        } else if (out.target() > kLz4MaxRatio * input.size() + 64) {
          return io_error(codec == PageCodec::Lz4Raw && out.target() > kLz4MaxOutput
                              ? "Given size parameter is too big"
                              : "Decompression failed. Input invalid or too long?");
        }
        const size_t start = grow->size();
        grow->resize(start + out.target());
        const std::span<uint8_t> all = std::span<uint8_t>(*grow).subspan(start);
        if (codec == PageCodec::Snappy) return decompress_snappy(input, all);
        if (codec == PageCodec::Lz4Raw) return decompress_lz4_raw(input, all);
        return decompress_lz4_legacy(input, all);
      }
      const std::span<uint8_t> all = out.window();
      if (codec == PageCodec::Snappy) return decompress_snappy(input, all);
      if (codec == PageCodec::Lz4Raw) return decompress_lz4_raw(input, all);
      return decompress_lz4_legacy(input, all);
    }
    case PageCodec::Lzo:
      break;
  }
  return ParquetFormatError::feature_not_supported(
      fmt::format("Compression {} is not supported", page_codec_name(codec)));
}

}  // namespace

ParquetResult<void> decompress_page_bytes(PageCodec codec, std::span<const uint8_t> input,
                                          std::span<uint8_t> output) {
  Out out(output);
  return decompress_any(codec, input, out, nullptr);
}

ParquetResult<void> decompress_page_bytes_to(PageCodec codec, std::span<const uint8_t> input,
                                             uint64_t size, std::vector<uint8_t>& output) {
  const size_t start = output.size();
  try {
    if (size > output.max_size() - start) return parquet_error_from_alloc_error(true);
    // Start from what a typical page needs and double while the stream keeps producing.
    const size_t first =
        size_t(std::min<uint64_t>(size, std::max<uint64_t>(1 << 20, 16 * uint64_t(input.size()))));
    Out out(output, size_t(size), first);
    auto r = decompress_any(codec, input, out, &output);
    if (r.has_value()) output.resize(start + size_t(size));
    return r;
  } catch (const std::length_error&) {
    return parquet_error_from_alloc_error(true);
  } catch (const std::bad_alloc&) {
    return parquet_error_from_alloc_error(false);
  }
}

}  // namespace vexil::parquet
