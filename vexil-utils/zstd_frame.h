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

/// Decodes the frames of `in` until `out` is full; bytes of `in` after that point are not read.
/// Returns the library's error text, or "failed to fill whole buffer" when `in` ends first. Any
/// thread.
std::optional<std::string_view> zstd_decompress_fill(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace vexil
