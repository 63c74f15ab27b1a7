/// One-pass routines over a frame's column list.
#include "vexil-core/frame/column_lists.h"

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/layout.h"
#include "vexil-error/macros.h"

namespace vexil {

std::vector<NameStr> column_names_owned(std::span<const Column> columns) {
  std::vector<NameStr> out;
  out.reserve(columns.size());
  for (const auto& c : columns) out.emplace_back(c.name());
  return out;
}

std::vector<Column> non_null_columns(std::span<const Column> columns) {
  std::vector<Column> out;
  out.reserve(columns.size());
  for (const auto& c : columns) {
    if (!c.dtype().is(DTag::Null)) out.push_back(c);
  }
  return out;
}

std::vector<std::optional<arrow::Bitmap>> column_chunk_validities(std::span<const Column> columns) {
  std::vector<std::optional<arrow::Bitmap>> out;
  out.reserve(columns.size());
  for (const auto& c : columns) {
    // Held in a local because the chunks and validities below are borrowed from it; the bitmaps
    // are copied out before it goes away.
    const Column one = column_rechunk(c);
    for (const auto& chunk : one.materialized_series().chunks()) {
      const arrow::Bitmap* v = chunk->validity();
      out.push_back(v ? std::optional<arrow::Bitmap>(*v) : std::nullopt);
    }
  }
  return out;
}

Result<std::vector<Column>> empty_columns_from_arrow_schema(std::span<const arrow::Field> fields) {
  std::vector<Column> out;
  out.reserve(fields.size());
  for (const auto& f : fields) {
    // The first field whose type cannot be converted ends the call with its error, and no partial
    // list is returned.
    VEXIL_ASSIGN_OR_RETURN(DataType dtype, dtype_from_arrow_field(f));
    out.push_back(column_from_series(series_full_null(NameStr(f.name), 0, dtype)));
  }
  return out;
}

FrameNameIndex frame_name_index(const DataFrame& frame) {
  const auto& cols = frame.columns();
  FrameNameIndex index(cols.size(), SeededHash());
  // Columns a, b, a give a = 2 and b = 1, as the later position overwrites the earlier one.
  for (size_t i = 0; i < cols.size(); ++i) index.insert_or_assign(cols[i].name(), i);
  return index;
}

std::vector<DataFrame> frames_from_chunk_batches(const DataFrame& frame) {
  std::vector<DataFrame> out;
  const auto& cols = frame.columns();
  // Each step of the walk yields one array per column for the same chunk position, so entry i of a
  // batch belongs to column i.
  FrameChunkWalk walk = frame_physical_chunks(frame);
  while (auto batch = walk.next()) {
    std::vector<Column> piece;
    piece.reserve(cols.size());
    for (size_t i = 0; i < cols.size() && i < batch->size(); ++i) {
      const Column& c = cols[i];
      ChunkVec chunks;
      chunks.push_back((*batch)[i]->boxed_clone());
      // The column's DataType is passed in explicitly, so the piece keeps it rather than one
      // inferred from the array.
      Series s = series_from_chunks_and_dtype(NameStr(c.name()), std::move(chunks), c.dtype());
      const Sortedness order = column_is_sorted_flag(c);
      // A stretch of consecutive rows from a sorted column is sorted the same way, so the flag is
      // set again on the new Series without scanning it.
      if (order != Sortedness::Not) series_set_sortedness(s, order);
      piece.push_back(column_from_series(std::move(s)));
    }
    DataFrame f = frame_new_height_from_first(std::move(piece));
    if (f.width() != 0 && f.height() != 0) out.push_back(std::move(f));
  }
  return out;
}

}  // namespace vexil
