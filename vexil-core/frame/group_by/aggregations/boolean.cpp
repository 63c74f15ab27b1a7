/// Per-group minimum, maximum and true count of Boolean columns.
#include "vexil-arrow/compute/take_agg.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/aggregations/map_groups.h"

namespace vexil {

namespace {

// A slice of two or more rows: none when every row is null; the maximum asks for some valid true, the minimum for
// every valid value true.
std::optional<bool> slice_extreme(const BooleanColumn& part, bool max) {
  if (part.null_count() == part.len()) return std::nullopt;
  const uint64_t trues = boolean_true_count(part);
  if (max) return trues > 0;
  return trues + part.null_count() == part.len();
}

template <bool kMax>
Series boolean_extreme(const BooleanColumn& column, const GroupIndex& index) {
  const Sortedness s = column.is_sorted_flag();
  if (s != Sortedness::Not && column.null_count() == 0) {
    const Series all = wrap_column_as_series(BooleanColumn(column));
    const bool take_first = (s == Sortedness::Ascending) != kMax;
    return take_first ? series_take_nullable_indices(all, index) : group_last(all, index);
  }
  if (index.is_slices()) {
    return wrap_column_as_series(map_groups_bool(index, [&](GroupRef g) -> std::optional<bool> {
      if (g.len == 0) return std::nullopt;
      if (g.len == 1) return column.get(g.first);
      return slice_extreme(column.slice(g.first, g.len), kMax);
    }));
  }
  const BooleanColumn one = column.n_chunks() == 1 ? column : column.rechunk();
  const arrow::BooleanArray& a = one.chunk(0);
  const bool no_nulls = one.null_count() == 0;
  return wrap_column_as_series(map_groups_bool(index, [&](GroupRef g) {
    return kMax ? arrow::take_agg_max_bool(a, no_nulls, g.first, g.rows)
                : arrow::take_agg_min_bool(a, no_nulls, g.first, g.rows);
  }));
}

}  // namespace

Series boolean_group_min(const BooleanColumn& column, const GroupIndex& index) {
  return boolean_extreme<false>(column, index);
}

Series boolean_group_max(const BooleanColumn& column, const GroupIndex& index) {
  return boolean_extreme<true>(column, index);
}

Series boolean_group_sum(const BooleanColumn& column, const GroupIndex& index) {
  // The count of true values: the UInt32 sum of the column read as 0 and 1.
  ChunkVec chunks;
  column.for_each_chunk([&](const arrow::BooleanArray& a) {
    arrow::Vec<uint32_t> out(a.len());
    for (size_t i = 0; i < a.len(); ++i) out[i] = a.value_unchecked(i) ? 1u : 0u;
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(arrow::PrimitiveArray<uint32_t>::with_default_dtype(
        arrow::Buffer<uint32_t>(std::move(out)), a.optional_validity())));
  });
  return typed_group_sum(UInt32Column::from_chunks(column.name_str(), std::move(chunks)), index);
}

}  // namespace vexil
