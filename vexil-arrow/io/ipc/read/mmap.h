/// Reading IPC record batches over the bytes of a whole file (a mapping, or one owned read that plays
/// its role): each column becomes a C data record over those bytes and is imported without copying.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "vexil-arrow/ffi/abi.h"
#include "vexil-arrow/io/ipc/read/reader.h"
#include "vexil-arrow/io/ipc/write/serialize.h"
#include "vexil-utils/mmap.h"

namespace vexil::arrow::ipc {

/// A buffer entry of a batch: offset from the body start and length, as the file states them.
struct MmapBufferEntry {
  int64_t offset = 0;
  int64_t length = 0;
};

/// The entries of one batch, consumed from the front in depth-first field order.
struct MmapQueues {
  std::deque<IpcFieldNode> nodes;
  std::deque<MmapBufferEntry> buffers;
  std::deque<uint64_t> variadic;
  /// The batch's row count: the most elements a column may have.
  uint64_t rows = std::numeric_limits<uint64_t>::max();
};

/// Builds the record of one field over `data` from the fronts of the queues. Every byte range, offset,
/// view and bitmap length the record points at is checked against the bytes present.
Result<ArrowArray> mmap_array(const SharedBytes& data, uint64_t body_offset, const ArrowDataType& dtype,
                              const IpcField& ipc_field, const IpcDictionaries& dictionaries, MmapQueues& queues);
/// `mmap_array`, then the import of the record with the checks for outside bytes.
Result<ArrayRef> mmap_import_array(const SharedBytes& data, uint64_t body_offset, ArrowDataType dtype,
                                   const IpcField& ipc_field, const IpcDictionaries& dictionaries,
                                   MmapQueues& queues);

/// Maps every dictionary batch of the file, in footer order; a repeated id replaces the values.
Result<IpcDictionaries> mmap_dictionary_batch(const IpcFileMetadata& metadata, const SharedBytes& data);
/// Maps record batch `chunk` (below the number of blocks): the columns of `sorted` (ascending), or every
/// column; the other columns' entries are skipped without being looked at.
Result<IpcBatch> mmap_chunk(const IpcFileMetadata& metadata, const IpcDictionaries& dictionaries,
                            const SharedBytes& data, size_t chunk, const std::vector<size_t>* sorted = nullptr);

/// Hands out the file's record batches one at a time, mapped, with an optional projection (positions in
/// the caller's order, distinct and within the schema; only those columns are mapped). Batches outlive
/// the iterator and keep the bytes.
class MmapBatchIter {
 public:
  static Result<MmapBatchIter> create(SharedBytes data, std::shared_ptr<const IpcFileMetadata> metadata,
                                      std::optional<std::vector<size_t>> projection);
  /// The next batch, or none at the end. A failing batch leaves the position, so it fails again.
  Result<std::optional<IpcBatch>> next();

 private:
  MmapBatchIter() = default;
  std::shared_ptr<const IpcFileMetadata> metadata_;
  IpcDictionaries dictionaries_;
  SharedBytes data_;
  std::optional<IpcProjection> projection_;
  size_t next_index_ = 0;
  size_t end_ = 0;
};

/// The refusal of a compressed file by the mapped read; the file reader falls back on exactly this text.
inline constexpr std::string_view kMmapCompressedText = "memory_map can only be done on uncompressed IPC files";

}  // namespace vexil::arrow::ipc
