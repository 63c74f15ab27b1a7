/// Whole Zstandard frames: the one compressor and frame reader that the Parquet page codecs and the
/// IPC body codecs share.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vexil {

/// Appends one Zstandard frame holding `in` to `out`, compressed at `level` (0 is the library's
/// default level). Returns the library's error text on failure, with `out` as it was. Any thread.
std::optional<std::string_view> zstd_compress_append(std::span<const uint8_t> in, int level,
                                                     std::vector<uint8_t>& out);

/// A streaming Zstandard decoder over concatenated frames. Move-only; one thread.
class ZstdStreamDecoder {
 public:
  ZstdStreamDecoder();
  ZstdStreamDecoder(ZstdStreamDecoder&& o) noexcept : ctx_(o.ctx_), at_frame_end_(o.at_frame_end_) {
    o.ctx_ = nullptr;
  }
  ZstdStreamDecoder& operator=(ZstdStreamDecoder&&) = delete;
  ~ZstdStreamDecoder();

  /// Decodes from `in` at `in_pos` into `out` at `out_pos`, advancing both. Returns the library's
  /// error text (also "Allocation error : not enough memory" when no context could be made).
  std::optional<std::string_view> step(std::span<const uint8_t> in, size_t& in_pos, std::span<uint8_t> out,
                                       size_t& out_pos);
  /// Whether the last step ended a frame with all of its output handed out (true before any step).
  bool at_frame_end() const { return at_frame_end_; }

 private:
  void* ctx_ = nullptr;
  bool at_frame_end_ = true;
};

/// Decodes the frames of `in` until `out` is full; bytes of `in` after that point are not read.
/// Returns the library's error text, or "failed to fill whole buffer" when `in` ends first. Any
/// thread.
std::optional<std::string_view> zstd_decompress_fill(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace vexil
