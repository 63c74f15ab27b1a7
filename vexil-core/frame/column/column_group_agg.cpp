/// Per-group aggregation of Columns with the Scalar shortcut, and the per-group row and valid-value counts.
#include "vexil-core/frame/column/column_group_agg.h"

#include <fmt/format.h>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/aggregations/map_groups.h"
#include "vexil-core/series/series_impl.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// The aggregate of a Scalar column's one value, repeated to the group count; empty groups become null.
template <class Agg>
Column scalar_shortcut(const ScalarColumn& c, const GroupIndex& groups, Agg agg) {
  const Series one = c.single_value_series();
  // One slice group, starting at row 0 with length 1, covers the one-row Series, so the
  // aggregation runs once however many groups there are.
  const GroupIndex one_group{GroupSlices{{GroupSlice{0, 1}}, false}};
  const Series a = agg(one, one_group);
  const size_t n = group_count(groups);
  // A null answer holds for every group, empty ones included, so the group lengths need no look.
  if (a.null_count() != 0) return Column(ScalarColumn(a.name(), Scalar::null(a.dtype()), n));
  // From here only the DataType of `a` is used: the result repeats the column's own value, so
  // `agg` must be one that gives that value back for equal rows. If the mean of an Int32 value 5
  // is Float64, the cast makes it 5.0.
  ScalarColumn r = c.resize(n);
  if (!datatype_eq(a.dtype(), c.dtype())) {
    Result<ScalarColumn> cast = r.cast_with_options(a.dtype(), CastMode::NonStrict);
    if (!cast) panic(fmt::format("internal error: casting a per-group value failed: {}", cast.error().display()));
    r = std::move(*cast);
  }
  // Staying at `n` means that no group is empty; the result then remains a Scalar column and no
  // bitmap is built.
  size_t first_empty = n;
  for (size_t g = 0; g < n; ++g) {
    if (groups.group_len(g) == 0) {
      first_empty = g;
      break;
    }
  }
  if (first_empty == n) return Column(std::move(r));
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(n);
  // Groups before `first_empty` are known to hold rows, so their bits are set in one run. Lengths
  // 2, 3, 0, 1 give `first_empty` 2: two set bits, then 0 and 1 from the loop.
  validity.extend_constant(first_empty, true);
  for (size_t g = first_empty; g < n; ++g) validity.push(groups.group_len(g) != 0);
  Series full = r.as_series().rechunk();
  ChunkVec chunks;
  // After the rechunk, chunk 0 holds all `n` rows, so one bitmap with a bit per group can replace
  // its validity.
  chunks.push_back(full.chunks()[0]->replace_validity(std::move(validity).into_validity()));
  return column_from_series(series_from_chunks_and_dtype(full.name(), std::move(chunks), full.dtype()));
}

template <class Agg>
Column with_shortcut(const Column& column, const GroupIndex& groups, Agg agg) {
  // A Scalar column of length 0 still stores a value, but no row holds it, so it takes the full
  // Series path.
  if (const ScalarColumn* s = column.as_scalar(); s != nullptr && s->len() != 0) return scalar_shortcut(*s, groups, agg);
  return column_from_series(agg(column.materialized_series(), groups));
}

}  // namespace

Column column_agg_min(const Column& column, const GroupIndex& groups) {
  return with_shortcut(column, groups, [](const Series& s, const GroupIndex& g) { return s.impl().group_min(g); });
}
Column column_agg_max(const Column& column, const GroupIndex& groups) {
  return with_shortcut(column, groups, [](const Series& s, const GroupIndex& g) { return s.impl().group_max(g); });
}
Column column_agg_first(const Column& column, const GroupIndex& groups) {
  return with_shortcut(column, groups, [](const Series& s, const GroupIndex& g) { return series_take_nullable_indices(s, g); });
}
Column column_agg_last(const Column& column, const GroupIndex& groups) {
  return with_shortcut(column, groups, [](const Series& s, const GroupIndex& g) { return group_last(s, g); });
}
Column column_agg_mean(const Column& column, const GroupIndex& groups) {
  return with_shortcut(column, groups, [](const Series& s, const GroupIndex& g) { return group_mean(s, g); });
}
Result<Column> column_agg_median(const Column& column, const GroupIndex& groups) {
  return with_shortcut(column, groups, [](const Series& s, const GroupIndex& g) { return group_median(s, g); });
}
// No shortcut here, because a sum depends on the group's length: the value 5 gives 10 for a group
// of two rows and 15 for one of three.
Column column_agg_sum(const Column& column, const GroupIndex& groups) {
  return column_from_series(column.materialized_series().impl().group_sum(groups));
}
// The spread also depends on the group's length, which decides against `ddof` whether there is a
// result, so the full Series is aggregated.
Column column_agg_std(const Column& column, const GroupIndex& groups, uint8_t ddof) {
  return column_from_series(column.materialized_series().impl().group_std(groups, ddof));
}
Column column_agg_var(const Column& column, const GroupIndex& groups, uint8_t ddof) {
  return column_from_series(column.materialized_series().impl().group_var(groups, ddof));
}

Column group_index_lengths(const GroupIndex& groups, NameStr name) {
  const size_t n = group_count(groups);
  arrow::Vec<uint32_t> lengths = arrow::Vec<uint32_t>::with_capacity(n);
  for (size_t g = 0; g < n; ++g) lengths.push_back(groups.group_len(g));
  return column_from_series(wrap_column_as_series(IdxColumn::from_vec(std::move(name), std::move(lengths))));
}

Column column_count_valid_per_group(const Column& column, const GroupIndex& groups, NameStr name) {
  const size_t n = group_count(groups);
  arrow::Vec<uint32_t> counts = arrow::Vec<uint32_t>::with_capacity(n);
  if (const ScalarColumn* s = column.as_scalar()) {
    // One value for every row: all of a group's rows count, or none.
    const bool valid = !s->scalar().is_null();
    for (size_t g = 0; g < n; ++g) counts.push_back(valid ? groups.group_len(g) : 0);
  } else if (groups.is_slices()) {
    for (size_t g = 0; g < n; ++g) {
      const GroupRef r = group_ref(groups, g);
      counts.push_back(r.len - uint32_t(column_slice(column, int64_t(r.first), r.len).null_count()));
    }
  } else {
    // Group rows are numbered over the whole column; with a single chunk they index its validity
    // bitmap directly.
    const Series one = column.materialized_series().rechunk();
    const arrow::Bitmap* validity = one.n_chunks() == 0 ? nullptr : one.chunks()[0]->validity();
    for (size_t g = 0; g < n; ++g) {
      const GroupRef r = group_ref(groups, g);
      if (validity == nullptr) {
        counts.push_back(r.len);
        continue;
      }
      uint32_t c = 0;
      // The read is unchecked, so every listed row must lie below the column's length. Rows 0, 2,
      // 3 over the bits 1, 1, 0, 1 count 2.
      for (uint32_t row : r.rows) c += validity->get_bit_unchecked(row) ? 1 : 0;
      counts.push_back(c);
    }
  }
  return column_from_series(wrap_column_as_series(IdxColumn::from_vec(std::move(name), std::move(counts))));
}

}  // namespace vexil
