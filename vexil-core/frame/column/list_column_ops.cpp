/// List column operations of the column layer: the per-group list and the list lengths.
#include "vexil-core/frame/column/list_column_ops.h"

#include "vexil-core/frame/column/column_views.h"
#include "vexil-error/macros.h"

namespace vexil {

Result<Column> column_group_list(const Column& column, const GroupIndex& groups) {
  const DataType& dtype = column.dtype();
  // BinaryOffset values have no list form.
  if (dtype.is(DTag::BinaryOffset)) {
    return EngineError::invalid_operation("`group_list` operation not supported for dtype {}", dtype);
  }
  // Works on the full Series, so the group rows are looked up in full-length data for run-length
  // and Scalar columns too.
  return column_from_series(column.materialized_series().impl().group_list(groups));
}

Result<std::vector<uint32_t>> column_list_lengths(const Column& column) {
  VEXIL_ASSIGN_OR_RETURN(const ListColumn* list, column_as_list(column));
  std::vector<uint32_t> out;
  out.reserve(list->len());
  list->for_each_chunk([&](const arrow::LargeListArray& a) {
    // Offsets have one entry more than the chunk has lists: offsets 0, 3, 3, 7 give the lengths 3,
    // 0 and 4.
    std::span<const int64_t> o = a.offsets().span();
    const arrow::Bitmap* validity = a.validity();
    for (size_t i = 0; i + 1 < o.size(); ++i) {
      // Validity is asked before the offsets count, because a null list may still span a non-empty
      // offset range.
      const bool valid = validity == nullptr || validity->get_bit_unchecked(i);
      out.push_back(valid ? uint32_t(o[i + 1] - o[i]) : 0);
    }
  });
  return out;
}

}  // namespace vexil
