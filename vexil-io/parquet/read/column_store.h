/// ColumnStore: where a Parquet read takes its column chunk bytes from — the whole file in memory,
/// or the chunks of one run fetched ahead by their start offsets.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/read/deserialize/column_reader.h"
#include "vexil-parquet/parquet/metadata/column_chunk_metadata.h"
#include "vexil-utils/mmap.h"

namespace vexil::io {

/// Shared read-only by every task of a read; copies share the bytes.
class ColumnStore {
 public:
  using Chunks = absl::flat_hash_map<uint64_t, ::vexil::SharedBytes>;

  /// The whole file's bytes (an owned buffer or a borrowed range).
  static ColumnStore whole_file(::vexil::SharedBytes bytes) {
    return ColumnStore(std::move(bytes));
  }
  /// Chunk bytes keyed by the start offset of their chunk's byte range.
  static ColumnStore prefetched(Chunks chunks) { return ColumnStore(std::move(chunks)); }

  /// The file's bytes for a whole-file store; none for a prefetched one.
  const ::vexil::SharedBytes* file_bytes() const { return whole_ ? &*whole_ : nullptr; }
  const Chunks& chunks() const { return chunks_; }

 private:
  explicit ColumnStore(::vexil::SharedBytes whole) : whole_(std::move(whole)) {}
  explicit ColumnStore(Chunks chunks) : chunks_(std::move(chunks)) {}
  std::optional<::vexil::SharedBytes> whole_;
  Chunks chunks_;
};

/// Returns the chunk's bytes without copying. A chunk in another file (file_path) is
/// FeatureNotSupported; a range past the end of the file (or past 2^64) is OutOfSpec; a
/// prefetched store without the chunk is ComputeError "mmap_columns: column with start {} must be
/// prefetched in ColumnStore."; a chunk of no bytes needs no entry. A prefetched entry is handed
/// out whole.
Result<parquet::ChunkBytes> column_chunk_bytes(const ColumnStore& store,
                                               const parquet::ColumnChunkMetadata& chunk);
/// `column_chunk_bytes` of every chunk, in order; the first error is the result.
Result<std::vector<parquet::ChunkBytes>> mmap_columns(
    const ColumnStore& store, const std::vector<const parquet::ColumnChunkMetadata*>& chunks);

}  // namespace vexil::io
