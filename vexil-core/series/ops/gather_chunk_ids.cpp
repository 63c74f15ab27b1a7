/// Gathers of a Series by chunk-row ids, for every DataType, through one growable over the chunks.
#include "vexil-core/series/ops/gather_chunk_ids.h"

#include <vector>

#include "vexil-arrow/array/growable/growable.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

Series gather_ids(const Series& s, std::span<const ChunkRowId> ids, bool optional) {
  const ChunkVec& chunks = s.chunks();
  bool any_null_id = false;
  if (optional) {
    for (ChunkRowId id : ids) any_null_id |= id == kNullChunkRowId;
  }
  // A source without chunks can only be asked for null rows.
  if (chunks.empty()) return series_full_null(s.name(), ids.size(), s.dtype());
  std::vector<const arrow::Array*> sources;
  sources.reserve(chunks.size());
  for (const auto& c : chunks) sources.push_back(c.get());
  auto g = arrow::growable_for_arrays(sources, s.has_nulls() || any_null_id, ids.size());
  if (!g) panic(fmt::format("gathering by chunk ids failed: {}", g.error().display()));
  for (ChunkRowId id : ids) {
    if (optional && id == kNullChunkRowId) {
      (*g)->append_nulls(1);
    } else {
      (*g)->append_range(chunk_row_id_chunk(id), chunk_row_id_row(id), 1);
    }
  }
  ChunkVec out;
  out.push_back((*g)->finish_boxed());
  return series_from_chunks_and_dtype(s.name(), std::move(out), s.dtype());
}

}  // namespace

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
