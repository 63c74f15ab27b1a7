/// Group row lists as columns.
#include "vexil-core/frame/group_by/group_rows.h"

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"

namespace vexil {

// Turns a grouping into columns: a mask of rows alone in their group, one Series per group, or a
// single list column. The mask and the list column accept either form of grouping, while the
// Series walk reads row lists only and borrows them, so they must outlive it.
BooleanColumn unique_row_mask(const GroupIndex& groups, uint32_t height, bool unique, bool repeated) {
  arrow::EditableBitmap bits = arrow::EditableBitmap::filled(height, repeated);
  if (const GroupSlices* s = groups.slices()) {
    for (const GroupSlice& g : s->slices) {
      // A slice is {first row, length}: {4, 1} sets bit 4, while {0, 4} leaves rows 0 to 3 at the
      // fill value `repeated`.
      if (g[1] == 1) bits.set(g[0], unique);
    }
  } else {
    const GroupRowLists* r = groups.row_lists();
    // Both vectors are read at the same index, so the shorter one bounds the loop.
    const size_t n = std::min(r->first_rows.size(), r->row_lists.size());
    for (size_t i = 0; i < n; ++i) {
      if (r->row_lists[i].len() == 1) bits.set(r->first_rows[i], unique);
    }
  }
  return BooleanColumn::from_array(
      NameStr(), arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(bits).freeze(), std::nullopt));
}

std::optional<Series> GroupRowsSeries::next() {
  // The position stops moving at the end, so later calls keep returning none; an empty row list
  // yields an empty Series and does not end the walk.
  if (position_ >= lists_->row_lists.size()) return std::nullopt;
  const UnitVec<uint32_t>& rows = lists_->row_lists[position_++];
  arrow::Vec<uint32_t> values(rows.len());
  size_t k = 0;
  for (uint32_t r : rows) values[k++] = r;
  return wrap_column_as_series(row_idx_column_from_vec(NameStr(), std::move(values)));
}

ListColumn group_index_as_list(const GroupIndex& groups) {
  GatheredGroupRows rows = gather_group_rows(groups, 0);
  arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::from_span(rows.rows);
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::from_span(rows.offsets);
  arrow::ArrayRef child = std::make_unique<arrow::PrimitiveArray<uint32_t>>(
      arrow::PrimitiveArray<uint32_t>::with_default_dtype(arrow::Buffer<uint32_t>(std::move(values))));
  ChunkVec chunks;
  // Groups {0, 2} and {1} become values 0, 2, 1 with offsets 0, 2, 3. The offsets are not checked
  // here, so the gathering step must deliver them in non-decreasing order.
  chunks.push_back(std::make_unique<arrow::LargeListArray>(arrow::LargeListArray::new_checked(
      arrow::large_list_dtype_of(arrow::ArrowDataType::uint32()),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))), std::move(child),
      std::nullopt)));
  ListColumn out = ListColumn::from_name_chunks_dtype(NameStr(), std::move(chunks), DataType::list(DataType::uint32()));
  // Exploding by handing out the child values alone would give an empty list no row, so the flag
  // needs every group to be non-empty.
  if (rows.all_non_empty) out.set_fast_explode();
  return out;
}

}  // namespace vexil
