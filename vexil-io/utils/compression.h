/// Recognition of compressed input by its first bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-error/result.h"

namespace vexil::io {

/// Compressed formats recognised by their first bytes.
enum class CompressionKind : uint8_t { Gzip, Zlib, Zstd };

/// Returns the compression whose signature `bytes` begins with (gzip 1F 8B; zlib 78 01/9C/DA; zstd
/// 28 B5 2F FD); inputs of 3 bytes or fewer never are.
std::optional<CompressionKind> detect_compression(std::span<const uint8_t> bytes);

/// Returns `bytes` unchanged (no copy) when it is not compressed; compressed input fails with
/// ComputeError "activate 'decompress, ' feature", since this build has no decompressors. `scratch`
/// must be empty (a broken invariant otherwise).
Result<std::span<const uint8_t>> maybe_decompress_bytes(std::span<const uint8_t> bytes,
                                                        std::vector<uint8_t>& scratch);

}  // namespace vexil::io
