/// Encoding arrays into the body of an IPC message: field nodes, buffer entries, 64-byte aligned
/// (optionally compressed) buffers, and the RecordBatch message of a chunk.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/io/ipc/compression.h"
#include "vexil-arrow/io/ipc/framing.h"
#include "vexil-error/result.h"

namespace vexil::arrow::ipc {

/// The FieldNode of one array: its length and null count.
struct IpcFieldNode {
  int64_t length = 0;
  int64_t null_count = 0;
  bool operator==(const IpcFieldNode&) const = default;
};

/// The Buffer entry of one body buffer: where it starts in the body and its length before padding
/// (for a compressed buffer: the 8-byte length prefix plus the compressed bytes).
struct IpcBufferEntry {
  int64_t offset = 0;
  int64_t length = 0;
  bool operator==(const IpcBufferEntry&) const = default;
};

/// The state of one message body being written: nodes in depth-first pre-order, buffer entries in
/// layout order, one data-buffer count per view array (node order), and the body itself. Every
/// buffer starts at a multiple of 64 and is followed by zeros up to the next multiple of 64, so
/// `offset` always equals `body.size()`. One thread; reset between messages.
struct IpcBodyWriter {
  std::vector<IpcFieldNode> nodes;
  std::vector<IpcBufferEntry> buffers;
  std::vector<int64_t> variadic_counts;
  std::vector<uint8_t> body;
  int64_t offset = 0;
  IpcCompression compression = IpcCompression::None;
  /// False writes fixed-width values with their bytes reversed (no caller of the engine does).
  bool little_endian = true;
  /// Rebased offsets and big-endian values of a compressed buffer.
  std::vector<uint8_t> scratch;

  /// Empties the lists and the body (keeping their allocations) for a new message.
  void reset(IpcCompression codec);
};

/// Appends one buffer of raw bytes (never byte-swapped): as it is, or, compressed, as its length as
/// 64-bit little-endian followed by one frame of the codec (also for zero bytes). A codec failure is
/// an IO error, with the body as it was.
Status write_ipc_bytes(std::span<const uint8_t> bytes, IpcBodyWriter& w);

/// Appends one validity or boolean-values buffer of `length` bits: an absent bitmap is an entry of
/// length 0 at the current offset, without bytes (also when compressed); a bitmap at a bit offset
/// that is a multiple of 8 is written from its storage bytes; any other is re-packed from bit 0
/// first. Panics when the bitmap's length is not `length` (a broken array invariant).
Status ipc_write_bitmap(const Bitmap* bitmap, size_t length, IpcBodyWriter& w);

/// Appends one buffer of fixed-width values (1, 2, 4, 8 or 16 bytes each), in the writer's byte
/// order.
template <class T>
Status write_ipc_buffer(std::span<const T> values, IpcBodyWriter& w);

/// Appends `values` to `out` with the bytes of each element reversed (a 16-byte value as a whole).
template <class T>
void encode_values_big_endian(std::span<const T> values, std::vector<uint8_t>& out);

/// Appends the field node of `array`, then its buffers and those of its children, in the layout of
/// the IPC format: variable-size offsets rebased to start at 0 with only the referenced values or
/// child range, dictionary keys only (the values go into DictionaryBatch messages), view data
/// buffers whole. Every view array met adds its data-buffer count. Element kinds without an IPC
/// layout (Int256, UInt128, DaysMs, MonthDayNano) are InvalidOperation "operator does not support
/// primitive `{}`"; a codec failure is an IO error. After an error the writer must be reset.
Status serialize_array_ipc(const Array& array, IpcBodyWriter& w);

/// Encodes a chunk of `length` rows (`arrays` in schema order) as a RecordBatch message into
/// `out`, reusing its allocations. A top-level view array whose data buffers exceed its value
/// bytes by at least min(value bytes, 1024) is compacted first.
Status encode_record_batch(size_t length, std::span<const ArrayRef> arrays, IpcCompression compression,
                           IpcBodyWriter& w, EncodedIpcMessage& out);

/// Finishes the RecordBatch table of the body in `w` (`length` rows) as a Message flatbuffer with
/// the given header kind: a RecordBatch, or a DictionaryBatch with `dictionary_id`.
void finish_batch_message(size_t length, const IpcBodyWriter& w, std::optional<int64_t> dictionary_id,
                          std::vector<uint8_t>& message);

}  // namespace vexil::arrow::ipc
