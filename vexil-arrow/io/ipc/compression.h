/// Body compression of IPC messages: the codec byte and the LZ4-frame and Zstandard buffer codecs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-utils/zstd_frame.h"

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

/// Decodes one compressed stream (LZ4 frames or Zstandard frames) piece by piece, so that the
/// output can grow as the stream proves it holds the bytes. Move-only; one thread.
class IpcStreamDecoder {
 public:
  /// `codec` is Lz4Frame or Zstd; `in` stays alive and unchanged for the decoder's life.
  IpcStreamDecoder(IpcCompression codec, std::span<const uint8_t> in);
  IpcStreamDecoder(IpcStreamDecoder&& o) noexcept;
  IpcStreamDecoder& operator=(IpcStreamDecoder&&) = delete;
  ~IpcStreamDecoder();
  /// Fills `out` with the next bytes of the stream; the errors of `decompress_lz4`.
  Status fill(std::span<uint8_t> out);

 private:
  IpcCompression codec_;
  std::span<const uint8_t> in_;
  size_t in_pos_ = 0;
  void* lz4_ = nullptr;
  std::optional<ZstdStreamDecoder> zstd_;
};

}  // namespace vexil::arrow::ipc
