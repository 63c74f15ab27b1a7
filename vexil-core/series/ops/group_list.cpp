/// The per-group list: every group's values laid end to end in one child array, cut by one offsets vector.
#include "vexil-core/series/ops/group_agg.h"

#include <algorithm>

#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-core/chunked_array/chunked_array_inl.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// The pieces of a list column before assembly. List i covers the values from offsets[i] up to but
// not including offsets[i + 1], so offsets has one entry more than there are groups.
struct ListParts {
  arrow::ArrayRef values;
  std::vector<int64_t> offsets;
  // Turns false as soon as one group has no rows, which makes assemble leave the fast-explode flag
  // off.
  bool all_non_empty = true;
};

// Calls f(start, end) for every group's rows as slices, or f(row) per row for row lists, closing each group
// with done(rows of the group).
template <class Run, class Row, class Done>
void walk_groups(const GroupIndex& groups, size_t n, Run&& run, Row&& row, Done&& done) {
  if (const GroupSlices* s = groups.slices()) {
    for (const GroupSlice& g : s->slices) {
      // Both parts are widened before the addition so that a large start plus length cannot wrap
      // around and pass the check below. With n = 10, start 8 and length 2 end at 10 and pass;
      // length 3 ends at 11 and panics.
      const uint64_t end = uint64_t(g[0]) + uint64_t(g[1]);
      if (end > uint64_t(UINT32_MAX) || end > n) panic("group slice past the column's end");
      run(size_t(g[0]), size_t(end));
      done(size_t(g[1]));
    }
    return;
  }
  const GroupRowLists* r = groups.row_lists();
  // Only indexes present in both vectors are walked. The row numbers in the lists are not compared
  // with n here, so they must already lie below it.
  const size_t count = std::min(r->first_rows.size(), r->row_lists.size());
  for (size_t i = 0; i < count; ++i) {
    for (uint32_t x : r->row_lists[i]) row(size_t(x));
    done(r->row_lists[i].len());
  }
}

// Copy path: the values of a numeric column copied group by group (slices as blocks).
template <NumericTag T>
ListParts copy_values(const ChunkedColumn<T>& column, const GroupIndex& groups) {
  using N = typename T::Native;
  // Group rows are positions in the whole column, so the values have to sit in one buffer before
  // they can be indexed directly.
  const ChunkedColumn<T> one = column.rechunk();
  const size_t n = one.len();
  std::span<const N> src;
  const arrow::Bitmap* validity = nullptr;
  if (one.n_chunks() != 0) {
    const arrow::PrimitiveArray<N>& a = one.chunk(0);
    src = a.values_span();
    validity = a.validity();
  }
  auto values = arrow::Vec<N>::with_capacity(n);
  ListParts parts;
  parts.offsets.reserve(groups.len() + 1);
  // The leading zero starts the first list; done then appends the running value count after each
  // group. Slices (0,2), (2,0), (2,3) give offsets 0, 2, 2, 5, and the middle one clears
  // all_non_empty.
  parts.offsets.push_back(0);
  auto done = [&](size_t len) {
    parts.offsets.push_back(int64_t(values.size()));
    if (len == 0) parts.all_non_empty = false;
  };
  walk_groups(
      groups, n, [&](size_t s, size_t e) { values.extend(src.subspan(s, e - s)); },
      [&](size_t r) { values.push_back(src[r]); }, done);
  std::optional<arrow::Bitmap> out_validity;
  // A bitmap is built only when the source has nulls. The second walk visits the groups in the
  // same order as the first, so bit i describes value i; whatever value is stored under a null row
  // has been copied along with the rest.
  if (validity != nullptr && validity->unset_bits() != 0) {
    auto bits = arrow::BitmapBuilder::with_capacity(values.size());
    walk_groups(
        groups, n,
        [&](size_t s, size_t e) {
          for (size_t r = s; r < e; ++r) bits.push(validity->get_bit_unchecked(r));
        },
        [&](size_t r) { bits.push(validity->get_bit_unchecked(r)); }, [](size_t) {});
    out_validity = std::move(bits).freeze();
  }
  parts.values = std::make_unique<arrow::PrimitiveArray<N>>(arrow::PrimitiveArray<N>::new_unchecked(
      data_type_to_arrow(T::dtype()), arrow::Buffer<N>(std::move(values)), std::move(out_validity)));
  return parts;
}

// Gather path: all groups' rows gathered by one call.
ListParts gather_values(const Series& s, const GroupIndex& groups) {
  // Yields the rows of all groups end to end with matching offsets, so a single gather produces
  // the child array and the offsets cut it without adjustment.
  GatheredGroupRows rows = gather_group_rows(groups, s.len());
  ListParts parts;
  parts.offsets = std::move(rows.offsets);
  parts.all_non_empty = rows.all_non_empty;
  const IdxColumn idx = IdxColumn::from_slice(NameStr(), rows.rows);
  Series gathered = s.impl().gather_by_column_unchecked(idx).rechunk();
  // A gather may leave no chunk at all, yet the list array still needs a child of the right type.
  if (gathered.n_chunks() == 0) {
    parts.values = arrow::new_empty_array(data_type_to_arrow(s.dtype()));
  } else {
    parts.values = gathered.chunks()[0]->boxed_clone();
  }
  return parts;
}

// Takes over the parts and wraps them as a one-chunk list Series. The child type is read before
// the values are moved into the array, and no validity is passed because an empty group is an
// empty list, not a null one.
Series assemble(const NameStr& name, ListParts parts, const DataType& inner, bool flag) {
  arrow::Vec<int64_t> offsets(parts.offsets.size());
  std::copy(parts.offsets.begin(), parts.offsets.end(), offsets.begin());
  arrow::ArrowDataType child = parts.values->dtype();
  arrow::LargeListArray array = arrow::LargeListArray::new_checked(
      arrow::large_list_dtype_of(std::move(child)),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))),
      std::move(parts.values), std::nullopt);
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::LargeListArray>(std::move(array)));
  ListColumn out = ListColumn::from_name_chunks_dtype(name, std::move(chunks), DataType::list(inner));
  // An empty list has no value in the child, so a single empty group is enough to keep the flag
  // off.
  if (flag && parts.all_non_empty) out.set_fast_explode();
  return wrap_column_as_series(std::move(out));
}

// Expects a Series whose type is already numeric; logical types must go through series_to_physical
// first, or the visitor panics.
Series copy_path(const Series& physical, const GroupIndex& groups, const NameStr& name) {
  return visit_series_tag(
      physical.dtype(),
      [&]<class T>(std::type_identity<T>) -> Series {
        if constexpr (NumericTag<T>) {
          return assemble(name, copy_values(downcast_series<T>(physical), groups), physical.dtype(), true);
        } else {
          panic("internal error: entered unreachable code");
        }
      },
      []() -> Series { panic("internal error: entered unreachable code"); });
}

}  // namespace

Series series_group_list(const Series& s, const GroupIndex& groups) {
  const DataType& dtype = s.dtype();
  if (dtype.is_numeric()) return copy_path(s, groups, s.name());
  switch (dtype.tag()) {
    case DTag::Date:
    case DTag::Time:
    case DTag::Datetime:
    case DTag::Duration: {
      // The physical lists are cast to the logical inner type: a new column, without flags.
      Series lists = copy_path(series_to_physical(s), groups, s.name());
      // The cast works on the finished lists, so the grouping and copying above need no code of
      // their own for temporal types.
      Result<Series> cast = series_cast(lists, DataType::list(dtype), CastMode::NonStrict);
      if (!cast) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", cast.error().debug()));
      Series out = std::move(*cast);
      out.set_flags(0);
      return out;
    }
    case DTag::Categorical:
    case DTag::Enum: {
      // Lists of the codes, relabelled with the column's own type; the flags stay.
      Series lists = copy_path(series_to_physical(s), groups, s.name());
      ListColumn col = downcast_series<ListType>(lists);
      col.set_dtype(DataType::list(dtype));
      return wrap_column_as_series(std::move(col));
    }
    case DTag::Null: {
      GatheredGroupRows rows = gather_group_rows(groups, 0);
      // The last offset is the number of rows over all groups, which is all a Null child needs. It
      // is read before the offsets are moved into the parts.
      const size_t total = size_t(rows.offsets.back());
      ListParts parts{arrow::null_array_boxed(total), std::move(rows.offsets), rows.all_non_empty};
      return assemble(s.name(), std::move(parts), DataType::null(), false);
    }
    case DTag::BinaryOffset:
      panic(fmt::format("`group_list` operation not supported for dtype {}", dtype));
    case DTag::Boolean:
    case DTag::String:
    case DTag::Binary:
    case DTag::List:
      return assemble(s.name(), gather_values(s, groups), dtype, true);
    default:
      op_not_supported_panic("group_list", dtype);
  }
}

}  // namespace vexil
