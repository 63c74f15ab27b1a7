/// Gathers of a Series by chunk-row ids, for every DataType, through the index gather kernels.
#include "vexil-core/series/ops/gather_chunk_ids.h"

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
