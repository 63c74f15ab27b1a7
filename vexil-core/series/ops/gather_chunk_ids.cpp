/// Gathers of a Series by chunk-row ids, for every DataType, read straight from the addressed chunks.
#include "vexil-core/series/ops/gather_chunk_ids.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "vexil-core/chunked_array/ops/gather/chunk_row_ids.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Gathers one row per id straight from its chunk. Ids outside the column are a broken caller invariant:
// they stop the gather before any row is read.
Series gather_ids(const Series& s, std::span<const ChunkRowId> ids, bool optional) {
  const ChunkVec& chunks = s.chunks();
  // A source without chunks can only be asked for null rows.
  if (chunks.empty()) return series_full_null(s.name(), ids.size(), s.dtype());
  std::vector<uint32_t> lengths(chunks.size());
  for (size_t c = 0; c < chunks.size(); ++c) lengths[c] = static_cast<uint32_t>(chunks[c]->len());
  for (const ChunkRowId id : ids) {
    if (optional && id == kNullChunkRowId) continue;
    const uint32_t c = chunk_row_id_chunk(id);
    if (c >= lengths.size() || chunk_row_id_row(id) >= lengths[c]) [[unlikely]] {
      panic(fmt::format("chunk-row id {:#x} lies outside a column of {} chunks", id, chunks.size()));
    }
  }
  ChunkVec out;
  out.push_back(gather_chunks_by_chunk_row_ids(chunks, s.has_nulls(), ids, optional));
  return series_from_chunks_and_dtype(s.name(), std::move(out), s.dtype());
}

}  // namespace

Status check_chunk_row_id_chunks(size_t n_chunks) {
  if (n_chunks >= kMaxChunkRowIdChunks) {
    return std::unexpected(
        EngineError::compute("a column of {} chunks cannot be addressed by chunk-row ids", n_chunks));
  }
  return {};
}

Result<std::vector<ChunkRowId>> chunk_row_ids_of_positions(std::span<const size_t> chunk_lengths,
                                                           std::span<const uint32_t> positions,
                                                           uint32_t null_position) {
  if (Status s = check_chunk_row_id_chunks(chunk_lengths.size()); !s) return std::unexpected(std::move(s.error()));
  // The start of every chunk; a position belongs to the last chunk starting at or before it.
  std::vector<uint64_t> starts(chunk_lengths.size());
  uint64_t start = 0;
  for (size_t c = 0; c < chunk_lengths.size(); ++c) {
    starts[c] = start;
    start += chunk_lengths[c];
  }
  std::vector<ChunkRowId> ids(positions.size());
  size_t c = 0;  // positions often ascend: start the search at the previous chunk
  for (size_t i = 0; i < positions.size(); ++i) {
    const uint32_t p = positions[i];
    if (p == null_position) {
      ids[i] = kNullChunkRowId;
      continue;
    }
    if (!(c < starts.size() && starts[c] <= p && (c + 1 == starts.size() || p < starts[c + 1]))) {
      c = size_t(std::upper_bound(starts.begin(), starts.end(), uint64_t(p)) - starts.begin()) - 1;
      // Empty chunks share their start with the next chunk: upper_bound lands past them already.
    }
    ids[i] = make_chunk_row_id(uint32_t(c), uint32_t(p - starts[c]));
  }
  return ids;
}

Series gather_by_chunk_ids(const Series& s, std::span<const ChunkRowId> ids, Sortedness ids_order) {
  const Sortedness source = flags_sortedness(s.flags());
  Series out = gather_ids(s, ids, false);
  Sortedness r = Sortedness::Not;
  if (ids_order != Sortedness::Not && source != Sortedness::Not) {
    r = source == Sortedness::Ascending ? ids_order : reverse_sortedness(ids_order);
  }
  uint32_t flags = out.flags();
  // Rows of a column without empty or null lists are such rows again.
  if ((s.flags() & kFlagFastExplode) != 0 && s.dtype().is(DTag::List)) flags |= kFlagFastExplode;
  out.set_flags(flags_with_sortedness(flags, r));
  return out;
}

Series gather_by_optional_chunk_ids(const Series& s, std::span<const ChunkRowId> ids) {
  return gather_ids(s, ids, true);
}

void series_compact_views(Series& s) {
  if (!s.dtype().is(DTag::String) && !s.dtype().is(DTag::Binary)) return;
  compact_view_chunks(series_chunks_mut(s));
}

}  // namespace vexil
