/// The IPC file layout: encapsulated messages and the end-of-stream marker on the writing side; the
/// file tail, the footer's Blocks and the batch headers of a Message on the reading side.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-arrow/io/ipc/read/schema.h"
#include "vexil-arrow/io/ipc/write/sink.h"
#include "vexil-error/result.h"

namespace vexil::arrow::ipc {

/// The magic that opens (padded by two zero bytes) and closes every IPC file.
inline constexpr std::array<uint8_t, 6> kIpcMagic = {'A', 'R', 'R', 'O', 'W', '1'};
/// The four bytes FF that precede the length of every encapsulated message.
inline constexpr uint32_t kIpcContinuation = 0xFFFFFFFFu;

/// A footer entry: where a message starts, its framed metadata size (8 + padded flatbuffer) and its
/// padded body size. The body starts at `offset + meta_data_length`.
struct IpcBlock {
  int64_t offset = 0;
  int32_t meta_data_length = 0;
  int64_t body_length = 0;
  bool operator==(const IpcBlock&) const = default;
};

/// One message before framing: the finished Message flatbuffer and its body (64-byte aligned
/// buffers). The file writer reuses one for every batch, keeping the allocations.
struct EncodedIpcMessage {
  std::vector<uint8_t> message;
  std::vector<uint8_t> body;
};

/// Writes the continuation marker, the padded metadata length, the flatbuffer, 0 to 7 zero bytes
/// so that the framed metadata is a multiple of 8, then the body padded with zeros to a multiple of
/// 64 (nothing for an empty body). Returns (framed metadata size, padded body size). Write errors
/// are the sink's IO errors; a flatbuffer too long for the 32-bit length is ComputeError. No copy of
/// the flatbuffer or the body is made.
Result<std::pair<size_t, size_t>> write_ipc_message(ByteSink& sink, const EncodedIpcMessage& encoded);

/// Writes the continuation marker and `value` (32-bit little-endian); returns 8. With 0 this is the
/// end-of-stream marker.
Result<size_t> write_ipc_continuation(ByteSink& sink, int32_t value);

/// What a reader knows of a file after reading its footer. Owns its lists; the schema is shared.
struct IpcFileMetadata {
  std::shared_ptr<const ArrowFieldSchema> schema;
  std::shared_ptr<const FieldMetadata> custom_schema_metadata;
  IpcSchemaInfo ipc_schema;
  std::vector<IpcBlock> blocks;
  /// Absent when the footer has no `dictionaries` vector.
  std::optional<std::vector<IpcBlock>> dictionaries;
  /// Bytes from the reader's start position to the end of the file.
  uint64_t size = 0;
};

/// Checks the last ten bytes of a file (footer length, "ARROW1") and returns (`end`, footer
/// length). "out-of-spec: NegativeFooterLength" for a negative length, ComputeError "feather v1 not
/// supported" when the first four tail bytes are "FEA1" without the magic, else InvalidFooter.
Result<std::pair<uint64_t, size_t>> ipc_file_tail(std::span<const uint8_t, 10> tail, uint64_t end);

/// Verifies and decodes a footer flatbuffer: record batches (MissingRecordBatches when absent),
/// dictionaries (absent stays absent), then the schema (MissingSchema). `size` is stored as given.
/// Errors are "out-of-spec: " ComputeErrors. Pure.
Result<IpcFileMetadata> decode_ipc_footer(std::span<const uint8_t> footer, uint64_t size);
/// Verifies a footer and returns only its record-batch Blocks, with the checks of
/// `decode_ipc_footer` on the root and `record_batches`.
Result<std::vector<IpcBlock>> decode_ipc_footer_blocks(std::span<const uint8_t> footer);

}  // namespace vexil::arrow::ipc
