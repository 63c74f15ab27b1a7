/// Per-group minimum and maximum of Binary and String columns, in bytewise order.
#include "vexil-arrow/compute/take_agg.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/aggregations/map_groups.h"
#include "vexil-core/series/downcast.h"

namespace vexil {

namespace {

using Bytes = std::span<const uint8_t>;

// The extreme of a slice of two or more rows: its chunks' extremes folded in order.
template <bool kMax>
std::optional<Bytes> slice_extreme(const BinaryColumn& part) {
  // Stays empty when every row of the slice is null, which gives the group a null result.
  std::optional<Bytes> acc;
  part.for_each_chunk([&](const arrow::BinaryViewArray& chunk) {
    const bool no_nulls = chunk.null_count() == 0;
    for (size_t i = 0; i < chunk.len(); ++i) {
      if (!no_nulls && chunk.is_null_no_check(i)) continue;
      const Bytes v = chunk.value_unchecked(i);
      // The 0 for a missing acc is only a placeholder, because the test below takes the first
      // non-null value without reading c.
      const int c = acc ? arrow::take_agg_detail::compare_bytes(*acc, v) : 0;
      // The maximum moves only to a strictly larger value, the minimum to any value not larger.
      if (!acc || (kMax ? c < 0 : c >= 0)) acc = v;
    }
  });
  return acc;
}

// Tries the cheapest way first: one row per group when the column is sorted, then a scan of each
// run, then lookups through row lists.
template <bool kMax>
Series binary_extreme(const BinaryColumn& column, const GroupIndex& index) {
  const Sortedness s = column.is_sorted_flag();
  // Nulls rule the shortcut out, since a group's first or last row could then be null while other
  // rows hold values.
  if (s != Sortedness::Not && column.null_count() == 0) {
    const Series all = wrap_column_as_series(BinaryColumn(column));
    // Ascending minimum gives true != false, so the first row; ascending maximum gives true !=
    // true, so the last. Descending swaps the two.
    const bool take_first = (s == Sortedness::Ascending) != kMax;
    return take_first ? series_take_nullable_indices(all, index) : group_last(all, index);
  }
  if (index.is_slices()) {
    return wrap_column_as_series(map_groups_binary(index, [&](GroupRef g) -> std::optional<Bytes> {
      // An empty run has no extreme and becomes null.
      if (g.len == 0) return std::nullopt;
      if (g.len == 1) return column.get(g.first);
      return slice_extreme<kMax>(column.slice(g.first, g.len));
    }));
  }
  // Row lists number rows across the whole column, so the lookups need a single chunk. The
  // reference a points into one, which must stay alive until the map is done.
  const BinaryColumn one = column.n_chunks() == 1 ? column : column.rechunk();
  const arrow::BinaryViewArray& a = one.chunk(0);
  const bool no_nulls = one.null_count() == 0;
  return wrap_column_as_series(map_groups_binary(index, [&](GroupRef g) {
    return kMax ? arrow::take_agg_max_binary(a, no_nulls, g.first, g.rows)
                : arrow::take_agg_min_binary(a, no_nulls, g.first, g.rows);
  }));
}

// The dtype is checked before the downcast, which relies on it. The unchecked conversion rests on
// each result being a whole value of the String column the caller started from.
Series as_string(Series binary) {
  if (!binary.dtype().is(DTag::Binary)) {
    panic(detail::series_view_mismatch("Binary", binary).display());
  }
  const BinaryColumn& b = downcast_series<BinaryType>(binary);
  return wrap_column_as_series(binary_column_to_string_unchecked(b));
}

}  // namespace

Series binary_group_min(const BinaryColumn& column, const GroupIndex& index) {
  return binary_extreme<false>(column, index);
}
Series binary_group_max(const BinaryColumn& column, const GroupIndex& index) {
  return binary_extreme<true>(column, index);
}

// Bytewise order on UTF-8 text is code point order, so "Z" (0x5A) comes before "a" (0x61).
Series string_group_min(const StringColumn& column, const GroupIndex& index) {
  return as_string(binary_group_min(string_column_to_binary(column), index));
}
Series string_group_max(const StringColumn& column, const GroupIndex& index) {
  return as_string(binary_group_max(string_column_to_binary(column), index));
}

}  // namespace vexil
