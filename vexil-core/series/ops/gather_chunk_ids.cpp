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

namespace {

// Blocks shorter than this would make the block table longer than the search it saves is worth.
constexpr uint64_t kMinLocatorBlock = 64;

}  // namespace

ChunkRowIdLocator::ChunkRowIdLocator(std::span<const size_t> chunk_lengths) {
  uint64_t start = 0;
  uint64_t shortest = UINT64_MAX;
  for (size_t c = 0; c < chunk_lengths.size(); ++c) {
    if (chunk_lengths[c] == 0) continue;  // no position lies in an empty chunk
    starts_.push_back(start);
    chunk_.push_back(uint32_t(c));
    start += chunk_lengths[c];
    shortest = std::min<uint64_t>(shortest, chunk_lengths[c]);
  }
  starts_.push_back(start);
  if (chunk_.empty() || shortest < kMinLocatorBlock) return;
  // The longest power-of-two block within the shortest chunk: a block then meets at most one chunk start past
  // its first row.
  shift_ = unsigned(63 - __builtin_clzll(shortest));
  const uint64_t blocks = ((start - 1) >> shift_) + 1;
  block_chunk_.resize(blocks);
  size_t k = 0;
  for (uint64_t b = 0; b < blocks; ++b) {
    const uint64_t first = b << shift_;
    while (first >= starts_[k + 1]) ++k;
    block_chunk_[b] = uint32_t(k);
  }
}

void ChunkRowIdLocator::ids_of(std::span<const uint32_t> positions, ChunkRowId* out) const {
  for (size_t i = 0; i < positions.size(); ++i) out[i] = id_of(positions[i]);
}

Result<std::vector<ChunkRowId>> chunk_row_ids_of_positions(std::span<const size_t> chunk_lengths,
                                                           std::span<const uint32_t> positions,
                                                           uint32_t null_position) {
  if (Status s = check_chunk_row_id_chunks(chunk_lengths.size()); !s) return std::unexpected(std::move(s.error()));
  const ChunkRowIdLocator locator(chunk_lengths);
  std::vector<ChunkRowId> ids(positions.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    const uint32_t p = positions[i];
    ids[i] = p == null_position ? kNullChunkRowId : locator.id_of(p);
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
