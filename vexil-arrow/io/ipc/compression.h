/// Body compression of IPC messages: the codec byte and the LZ4-frame and Zstandard buffer codecs.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexil-error/result.h"

namespace vexil::arrow::ipc {

/// How the buffers of a message body are stored: the first two are the codec bytes written into
/// BodyCompression.
enum class IpcCompression : uint8_t { Lz4Frame = 0, Zstd = 1, None = 2 };

/// Appends one LZ4 frame of `in` to `out` (64 KiB linked blocks, block and content checksums, the
/// fast default level, no content size). A library failure is an IO error. Any thread.
Status compress_lz4(std::span<const uint8_t> in, std::vector<uint8_t>& out);
/// Appends one Zstandard frame of `in` at the library's default level to `out`; a failure is an IO
/// error. Any thread.
Status compress_zstd(std::span<const uint8_t> in, std::vector<uint8_t>& out);
/// Appends `in` compressed by `codec` (Lz4Frame or Zstd).
Status compress_ipc_buffer(IpcCompression codec, std::span<const uint8_t> in, std::vector<uint8_t>& out);

/// Fills `out` from the frames of `in`; input left over once `out` is full is not read. A decoder
/// error, or input that ends first (IO error "failed to fill whole buffer"), is an IO error.
Status decompress_lz4(std::span<const uint8_t> in, std::span<uint8_t> out);
Status decompress_zstd(std::span<const uint8_t> in, std::span<uint8_t> out);

}  // namespace vexil::arrow::ipc
