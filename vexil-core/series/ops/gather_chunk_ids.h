/// Gathers of a Series by chunk-row ids: rows addressed by (chunk index, row in chunk) instead of a position.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// The address of one row of a chunked column: the chunk index in bits 0-23 and the row inside the chunk in
/// bits 24-55 (bits 56-63 are zero). A column addressed by ids has fewer than 2^24 chunks.
using ChunkRowId = uint64_t;

/// The null id of the optional form: every bit set. It yields a null row.
inline constexpr ChunkRowId kNullChunkRowId = ~uint64_t{0};

/// Chunk indexes of ids stay below this bound; a column of this many chunks is rechunked before ids are made.
inline constexpr size_t kMaxChunkRowIdChunks = size_t{1} << 24;

/// Builds the id of row `row` of chunk `chunk` (`chunk` below `kMaxChunkRowIdChunks`).
inline constexpr ChunkRowId make_chunk_row_id(uint32_t chunk, uint32_t row) {
  return uint64_t(chunk) | ((uint64_t(row) << 24) & 0x00FF'FFFF'FF00'0000ull);
}
inline constexpr uint32_t chunk_row_id_chunk(ChunkRowId id) { return uint32_t(id & 0xFF'FFFF); }
inline constexpr uint32_t chunk_row_id_row(ChunkRowId id) { return uint32_t((id >> 24) & 0xFFFF'FFFF); }

/// Fails with ComputeError when a column of `n_chunks` chunks cannot be addressed by ids.
Status check_chunk_row_id_chunks(size_t n_chunks);

/// Finds the chunk-row id of a row position of a whole column in constant time: a table of fixed blocks of
/// positions, each no longer than the shortest non-empty chunk, tells the chunk holding a block's first row, so a
/// position lies in that chunk or the next non-empty one. Columns of chunks that short fall back to a binary search
/// over the chunk starts.
class ChunkRowIdLocator {
 public:
  /// `chunk_lengths` are the column's chunk lengths, fewer than `kMaxChunkRowIdChunks` of them.
  explicit ChunkRowIdLocator(std::span<const size_t> chunk_lengths);

  /// The id of `position`, which must lie below the column length (not checked).
  ChunkRowId id_of(uint32_t position) const {
    size_t k;
    if (!block_chunk_.empty()) {
      k = block_chunk_[position >> shift_];
      k += position >= starts_[k + 1];
    } else {
      k = static_cast<size_t>(std::upper_bound(starts_.begin(), starts_.end() - 1, uint64_t(position)) -
                              starts_.begin()) - 1;
    }
    return make_chunk_row_id(chunk_[k], uint32_t(position - starts_[k]));
  }

  /// Writes the id of every position to `out` (room for `positions.size()`).
  void ids_of(std::span<const uint32_t> positions, ChunkRowId* out) const;

 private:
  std::vector<uint64_t> starts_;       // first row of every non-empty chunk, then the column length
  std::vector<uint32_t> chunk_;        // the chunk index of every non-empty chunk
  std::vector<uint32_t> block_chunk_;  // the non-empty chunk holding the first row of every block
  unsigned shift_ = 0;                 // log2 of the block length
};

/// Maps row positions of a whole column (chunks of `chunk_lengths`) to their ids; a position equal to
/// `null_position` becomes `kNullChunkRowId`. A column of `kMaxChunkRowIdChunks` chunks or more fails with
/// ComputeError rather than wrapping a chunk index; positions must lie below the column length (not checked).
Result<std::vector<ChunkRowId>> chunk_row_ids_of_positions(std::span<const size_t> chunk_lengths,
                                                           std::span<const uint32_t> positions,
                                                           uint32_t null_position);

/// Returns one row per id, in id order, in one chunk, with `s`'s name and DataType. Every id must address a
/// row of `s` (not checked). `ids_order` states how the ids visit the source rows: over a column flagged
/// sorted it decides the result's flag (Ascending keeps the column's order, Descending reverses it, Not
/// gives none); a column without a flag gives none.
Series gather_by_chunk_ids(const Series& s, std::span<const ChunkRowId> ids, Sortedness ids_order);

/// As `gather_by_chunk_ids`, where `kNullChunkRowId` gives a null row; the result carries no sortedness.
Series gather_by_optional_chunk_ids(const Series& s, std::span<const ChunkRowId> ids);

/// Compacts a String or Binary Series whose chunks' buffers waste enough bytes (`view_array_maybe_compact` per
/// chunk); other types are left alone. Executors call it on gathered columns once their inputs are released:
/// while a source lives its buffers have another holder and nothing is copied.
void series_compact_views(Series& s);

/// The names the column layer uses. The flag byte of the plain form is the ids' Sortedness.
inline Series take_chunked_unchecked(const Series& s, std::span<const ChunkRowId> ids, Sortedness ids_order) {
  return gather_by_chunk_ids(s, ids, ids_order);
}
inline Series take_opt_chunked_unchecked(const Series& s, std::span<const ChunkRowId> ids) {
  return gather_by_optional_chunk_ids(s, ids);
}

}  // namespace vexil
