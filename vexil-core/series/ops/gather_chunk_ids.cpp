/// Gathers of a Series by chunk-row ids, for every DataType, through the index gather kernels.
#include "vexil-core/series/ops/gather_chunk_ids.h"

#include <fmt/format.h>

#include <algorithm>
#include <vector>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-core/chunked_array/ops/gather/take.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Turns the ids into row positions of the whole column (a null id into a null index) and gathers them through
// the index gather kernels.
Series gather_ids(const Series& s, std::span<const ChunkRowId> ids, bool optional) {
  const ChunkVec& chunks = s.chunks();
  // A source without chunks can only be asked for null rows.
  if (chunks.empty()) return series_full_null(s.name(), ids.size(), s.dtype());
  std::vector<uint32_t> starts;
  starts.reserve(chunks.size());
  uint32_t start = 0;
  for (const auto& c : chunks) {
    starts.push_back(start);
    start += static_cast<uint32_t>(c->len());
  }
  arrow::Vec<uint32_t> rows = arrow::Vec<uint32_t>::with_capacity(ids.size());
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(optional ? ids.size() : 0);
  for (ChunkRowId id : ids) {
    const bool valid = !optional || id != kNullChunkRowId;
    // An id outside the column is a broken caller invariant: stop rather than read past a chunk.
    if (valid && (chunk_row_id_chunk(id) >= chunks.size() ||
                  chunk_row_id_row(id) >= chunks[chunk_row_id_chunk(id)]->len())) {
      panic(fmt::format("chunk-row id {:#x} lies outside a column of {} chunks", id, chunks.size()));
    }
    rows.push_back_unchecked(valid ? starts[chunk_row_id_chunk(id)] + chunk_row_id_row(id) : 0);
    if (optional) validity.push_unchecked(valid);
  }
  std::optional<arrow::Bitmap> v = optional ? std::move(validity).into_validity() : std::nullopt;
  const IdxColumn index = IdxColumn::from_array(
      NameStr(), arrow::PrimitiveArray<uint32_t>::with_default_dtype(arrow::Buffer<uint32_t>(std::move(rows)),
                                                                     std::move(v)));
  return series_from_chunks_and_dtype(s.name(), take_chunks_unchecked(chunks, s.has_nulls(), index), s.dtype());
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
  if (r != Sortedness::Not) out.set_flags(flags_with_sortedness(out.flags(), r));
  return out;
}

Series gather_by_optional_chunk_ids(const Series& s, std::span<const ChunkRowId> ids) {
  return gather_ids(s, ids, true);
}

}  // namespace vexil
