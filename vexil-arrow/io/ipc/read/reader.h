/// Reading Arrow IPC files: the seekable source, the body buffers (with decompression), the array
/// loaders of every kind, record and dictionary batches, and the file's footer and messages.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/io/ipc/framing.h"
#include "vexil-error/result.h"
#include "vexil-utils/file.h"

namespace vexil::arrow::ipc {

/// Positioned reads over a File or bytes in memory. Reads never move a shared position, so one
/// source may serve several readers in turn.
class IpcSource {
 public:
  virtual ~IpcSource() = default;
  /// Reads up to `buf.size()` bytes at `offset`; 0 at or past the end.
  virtual Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) const = 0;
  virtual uint64_t size() const = 0;
};

/// A borrowed File; its size is taken once.
class FileIpcSource final : public IpcSource {
 public:
  static Result<FileIpcSource> open(const File& file);
  Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) const override;
  uint64_t size() const override { return size_; }

 private:
  FileIpcSource(const File& file, uint64_t size) : file_(&file), size_(size) {}
  const File* file_;
  uint64_t size_;
};

/// Borrowed bytes the caller keeps alive.
class BytesIpcSource final : public IpcSource {
 public:
  explicit BytesIpcSource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  Result<size_t> read_at(uint64_t offset, std::span<uint8_t> buf) const override;
  uint64_t size() const override { return bytes_.size(); }

 private:
  std::span<const uint8_t> bytes_;
};

/// Dictionary values by dictionary id, filled before the first record batch is read.
using IpcDictionaries = std::unordered_map<int64_t, SharedArray>;

/// The columns of one record batch: `length` rows and one array per selected field.
struct IpcBatch {
  size_t length = 0;
  std::vector<ArrayRef> arrays;
};

/// A projection prepared for the batch reader: the positions in ascending order, the map from a
/// column's rank in that order to its position in the caller's list, and the projected schema in
/// the caller's order.
struct IpcProjection {
  std::vector<size_t> sorted;
  std::vector<size_t> reorder;
  std::shared_ptr<const ArrowFieldSchema> schema;
};

/// Prepares `projection` (caller's order) over `schema`; panics for a position out of range or
/// "The projection on IPC must not contain duplicates".
IpcProjection prepare_ipc_projection(const ArrowFieldSchema& schema, std::span<const size_t> projection);
/// Puts the columns of a batch read with `p.sorted` into the caller's order.
IpcBatch apply_ipc_projection(IpcBatch batch, const IpcProjection& p);

/// Reads the footer of the file in `source` (tail, footer bytes, decode). Truncated or short
/// sources are IO errors ("invalid seek to a negative or overflowing position" when fewer than
/// 10 bytes or the footer would start before the bytes).
Result<IpcFileMetadata> read_ipc_file_metadata(const IpcSource& source);

/// Sums the `length` of every record batch of the file.
Result<int64_t> count_ipc_rows(const IpcSource& source);

/// Reads every dictionary batch of the file in footer order.
Result<IpcDictionaries> read_file_dictionaries(const IpcSource& source, const IpcFileMetadata& metadata,
                                               std::vector<uint8_t>& scratch);

/// Reads record batch `index` of the file: `projection` (ascending, each below the field count)
/// selects columns, `limit` caps the rows. `message` and `scratch` are reused across calls.
Result<IpcBatch> read_record_batch_at(const IpcSource& source, const IpcDictionaries& dictionaries,
                                      const IpcFileMetadata& metadata, const std::vector<size_t>* projection,
                                      std::optional<size_t> limit, size_t index, std::vector<uint8_t>& message,
                                      std::vector<uint8_t>& scratch);

/// Reads a whole file: metadata, dictionaries and every batch.
struct IpcFileContents {
  IpcFileMetadata metadata;
  std::vector<IpcBatch> batches;
};
Result<IpcFileContents> read_ipc_file(const IpcSource& source);

}  // namespace vexil::arrow::ipc
