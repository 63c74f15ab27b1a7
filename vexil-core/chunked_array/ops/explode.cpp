/*
 * Turns a List column into a flat Series by one of three routes chosen in `explode_and_offsets`. A
 * column flagged for fast explode is sliced straight out of its child array; one without null
 * lists and with a primitive physical type goes to `chunked_explode`, which copies runs of values
 * between empty lists; the rest builds an `ExplodeGatherPlan` and gathers once. All routes need a
 * single chunk, so columns with several are rechunked first. Offsets are absolute positions in the
 * child and may start above 0, which is why the code works from the first offset and not from 0.
 */
#include "vexil-core/chunked_array/ops/explode.h"

#include <fmt/format.h>

#include <algorithm>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// Walks the lists of `offsets` over a child of length `child_len`: `run(start, end)` for every stretch of
// values between empty lists, `empty()` for every empty list, in output order.
template <class Run, class Empty>
void walk_offsets(std::span<const int64_t> offsets, size_t child_len, Run&& run, Empty&& empty) {
  // Must come before `back()` and `front()`, which are undefined on an empty span.
  if (offsets.empty()) [[unlikely]] panic("assertion failed: !offsets.is_empty()");
  const int64_t last = offsets.back();
  // Offsets do not decrease, so checking the last one bounds every run. A negative value becomes a
  // huge size and panics here too.
  if (static_cast<size_t>(last) > child_len) [[unlikely]] {
    panic(fmt::format("range end index {} out of range for slice of length {}", last, child_len));
  }
  int64_t start = offsets.front();
  int64_t prev = start;
  for (size_t i = 1; i < offsets.size(); ++i) {
    const int64_t o = offsets[i];
    // Equal neighbours mark an empty list. Offsets [0, 2, 2, 5] give run(0, 2), empty(), run(2,
    // 5): the pending run is flushed before the empty row so that output order holds. With several
    // empty lists in a row, `start` equals `prev` and no zero-length run is emitted.
    if (o == prev) {
      if (start != prev) run(static_cast<size_t>(start), static_cast<size_t>(prev));
      empty();
      start = o;
    }
    prev = o;
  }
  // Flushes the run still open after the last list; there is none when the column ends in an empty
  // list.
  if (start != last) run(static_cast<size_t>(start), static_cast<size_t>(last));
}

// Pushes the validity of child values [s, e) (all set without a child validity).
void push_run_validity(arrow::BitmapBuilder& bits, const arrow::Bitmap* validity, size_t s, size_t e) {
  if (validity == nullptr) {
    bits.extend_constant(e - s, true);
    return;
  }
  for (size_t u = s; u < e; ++u) bits.push(validity->get_bit_unchecked(u));
}

// Copies the values run by run and builds a parallel validity bitmap. `out` and `bits` must grow
// in step, since together they become one array. The capacity covers the values plus one null row;
// each further empty list goes beyond it.
template <class T>
arrow::ArrayRef explode_primitive(const arrow::PrimitiveArray<T>& values, std::span<const int64_t> offsets) {
  const size_t base = static_cast<size_t>(offsets.front());
  const size_t last = static_cast<size_t>(offsets.back());
  arrow::Vec<T> out;
  out.reserve_exact(last - base + 1);
  arrow::BitmapBuilder bits = arrow::BitmapBuilder::with_capacity(last - base + 1);
  std::span<const T> src = values.values_span();
  walk_offsets(
      offsets, values.len(),
      [&](size_t s, size_t e) {
        for (size_t u = s; u < e; ++u) out.push_back(src[u]);
        push_run_validity(bits, values.validity(), s, e);
      },
      [&] {
        // The zero only fills the slot; the false bit makes the row null.
        out.push_back(T{});
        bits.push(false);
      });
  return std::make_unique<arrow::PrimitiveArray<T>>(
      arrow::PrimitiveArray<T>::try_new(values.dtype(), arrow::Buffer<T>::from_vec(std::move(out)),
                                        std::move(bits).freeze())
          .value());
}

// Same scheme as `explode_primitive`, but the values are bits too, so two bitmaps grow side by
// side, one for data and one for validity.
arrow::ArrayRef explode_boolean(const arrow::BooleanArray& values, std::span<const int64_t> offsets) {
  const size_t cap = static_cast<size_t>(offsets.back() - offsets.front()) + 1;
  arrow::BitmapBuilder data = arrow::BitmapBuilder::with_capacity(cap);
  arrow::BitmapBuilder bits = arrow::BitmapBuilder::with_capacity(cap);
  walk_offsets(
      offsets, values.len(),
      [&](size_t s, size_t e) {
        for (size_t u = s; u < e; ++u) data.push(values.value_unchecked(u));
        push_run_validity(bits, values.validity(), s, e);
      },
      [&] {
        data.push(false);
        bits.push(false);
      });
  return std::make_unique<arrow::BooleanArray>(
      arrow::BooleanArray::try_new(arrow::ArrowDataType::boolean(), std::move(data).freeze(),
                                   std::move(bits).freeze())
          .value());
}

size_t exploded_len(std::span<const int64_t> offsets) {
  if (offsets.empty()) [[unlikely]] panic("assertion failed: !offsets.is_empty()");
  size_t n = 0;
  // An empty list counts as one row: [0, 2, 2, 5] gives 2 + 1 + 3 = 6. Null arrays carry no
  // values, so this length is all their explode needs.
  for (size_t i = 1; i < offsets.size(); ++i) n += std::max<int64_t>(offsets[i] - offsets[i - 1], 1);
  return n;
}

}  // namespace

arrow::OffsetsBuffer<int64_t> list_offsets(const ChunkedColumn<ListType>& column) {
  if (column.n_chunks() == 0) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  if (column.n_chunks() == 1) return column.chunk(0).offsets();
  // The offsets are returned by value, so they outlive the temporary rechunked column.
  return column.rechunk().chunk(0).offsets();
}

// With offsets [0, 2, 2, 5] and n = 8 the lists give 0, 0, 1, 2, 2, 2 and the padding adds 3, 3.
// With n = 4 the result stops at 0, 0, 1, 2.
std::vector<uint32_t> offsets_to_row_indices(std::span<const int64_t> offsets, size_t n) {
  std::vector<uint32_t> out;
  if (offsets.empty()) return out;
  out.reserve(n);
  size_t rows = 0;
  for (size_t j = 0; j + 1 < offsets.size() && out.size() < n; ++j, ++rows) {
    const int64_t len = offsets[j + 1] - offsets[j];
    const size_t times = len == 0 ? 1 : static_cast<size_t>(len);
    // The `min` cuts a list that would run past n, so `out` never exceeds the requested size.
    out.insert(out.end(), std::min(times, n - out.size()), static_cast<uint32_t>(j));
  }
  // Reached short of n only after every list was walked, so `rows` is the list count, one past the
  // last real row number.
  if (out.size() < n) out.resize(n, static_cast<uint32_t>(rows));
  return out;
}

std::pair<Series, arrow::OffsetsBuffer<int64_t>> chunked_explode(const ChunkedColumn<ListType>& column) {
  if (column.dtype().tag() != DTag::List) [[unlikely]] panic("expected a List column");
  // `one` owns the chunk that `list`, `offsets` and `values` refer to, so it has to live until the
  // end of the function.
  const ChunkedColumn<ListType> one = column.n_chunks() == 1 ? column : column.rechunk();
  const arrow::LargeListArray& list = one.chunk(0);
  const DataType& inner = column.dtype().inner();
  const DataType physical = physical_dtype(inner);
  std::span<const int64_t> offsets = list.offsets().span();
  const arrow::Array& values = list.values();
  arrow::ArrayRef out;
  // The dispatch uses the physical type because that is what the child array stores; the static
  // casts in the cases depend on this match.
  switch (physical.tag()) {
#define VEXIL_EXPLODE_NUMERIC(T)                                                                           \
  case T::kTag:                                                                                            \
    out = explode_primitive(static_cast<const arrow::PrimitiveArray<typename T::Native>&>(values), offsets); \
    break;
    VEXIL_FOR_EACH_SERIES_NUMERIC_TAG(VEXIL_EXPLODE_NUMERIC)
#undef VEXIL_EXPLODE_NUMERIC
    case DTag::Boolean:
      out = explode_boolean(static_cast<const arrow::BooleanArray&>(values), offsets);
      break;
    case DTag::Null:
      out = std::make_unique<arrow::NullArray>(arrow::NullArray::of_len(exploded_len(offsets)));
      break;
    default:
      panic(fmt::format("not implemented for dtype {}", physical.display()));
  }
  ChunkVec chunks;
  chunks.push_back(std::move(out));
  Series exploded = series_from_chunks_and_dtype(column.name_str(), std::move(chunks), physical);
  // The Series is first built over the physical type and then converted, so a logical inner type
  // comes back; identical types skip the step.
  if (!(physical == inner)) {
    Result<Series> logical = series_from_physical(exploded, inner);
    if (!logical) panic("called `Result::unwrap()` on an `Err` value: " + logical.error().debug());
    exploded = std::move(logical).value();
  }
  return {std::move(exploded), list.offsets()};
}

namespace {

bool primitive_explode_kind(const DataType& physical) {
  return physical.is(DTag::Boolean) || physical.is_numeric() || physical.is(DTag::Null) ||
         physical.is_unknown_of(UnknownTag::Int) || physical.is_unknown_of(UnknownTag::Float);
}

}  // namespace

ExplodeGatherPlan::ExplodeGatherPlan(int64_t first, size_t lists, size_t values) : previous(first) {
  // Upper bound: one position per value plus one null per list.
  positions.reserve_exact(values + lists);
  offsets.reserve_exact(lists + 1);
  // Offsets hold one entry more than there are lists; this 0 is the start of the first.
  offsets.push_back(0);
}

void ExplodeGatherPlan::push_null() {
  // Columns without empty or null lists never pay for a bitmap. The backfill must run before the
  // new position is pushed: after three valid positions it writes three true bits, then the false
  // one follows.
  if (!validity) {
    validity = arrow::BitmapBuilder::with_capacity(positions.capacity());
    validity->extend_constant(positions.size(), true);
  }
  positions.push_back(0);
  validity->push(false);
}

void ExplodeGatherPlan::push_run(int64_t start, int64_t end) {
  positions.reserve(size_t(end - start));
  for (int64_t k = start; k < end; ++k) positions.push_back(uint32_t(k));
  // Without a bitmap nothing is recorded, since `push_null` backfills these positions later.
  if (validity) validity->extend_constant(uint64_t(end - start), true);
}

// With a first offset of 3 and ends [5, 5, 8], the positions are 3, 4, null, 5, 6, 7 and the
// offsets 0, 2, 2, 5. `previous` and `running` stay in the plan, so a further call continues where
// the last one stopped.
void explode_gather_plan(std::span<const int64_t> ends, ExplodeGatherPlan& plan) {
  for (const int64_t a : ends) {
    const int64_t b = plan.previous;
    if (a == b) {
      plan.push_null();
    } else {
      plan.push_run(b, a);
    }
    plan.running += a - b;
    plan.previous = a;
    plan.offsets.push_back(plan.running);
  }
}

std::pair<Series, arrow::OffsetsBuffer<int64_t>> explode_and_offsets(const ChunkedColumn<ListType>& column) {
  if (column.dtype().tag() != DTag::List) [[unlikely]] panic("internal error: entered unreachable code");
  if (column.n_chunks() == 0) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  const ChunkedColumn<ListType> one = column.n_chunks() == 1 ? column : column.rechunk();
  const arrow::LargeListArray& list = one.chunk(0);
  const DataType& inner = column.dtype().inner();
  const arrow::OffsetsBuffer<int64_t>& offsets = list.offsets();
  auto make = [&](arrow::ArrayRef values) {
    ChunkVec chunks;
    chunks.push_back(std::move(values));
    // List chunks hold the physical form of the inner type: the Series takes the logical type over them.
    return series_from_chunks_and_dtype(column.name_str(), std::move(chunks), inner);
  };
  // The flag promises no null or empty list, so the child already is the result. The slice drops
  // child values before the first and after the last offset, which belong to no list here.
  if (one.can_fast_explode()) {
    const int64_t first = offsets.first();
    return {make(list.values().slice_copy_no_check(size_t(first), size_t(offsets.last() - first))), offsets};
  }
  const bool has_null_lists = list.null_count() != 0;
  // `chunked_explode` looks at offsets only, so a null list that spans values would leak them into
  // its output. Null lists therefore take the gather below.
  if (!has_null_lists && primitive_explode_kind(physical_dtype(inner))) return chunked_explode(one);
  // Index path: one gather over the values; a null or empty list gathers one null row, and a null list adds
  // nothing to the offsets even when its offsets span values.
  std::span<const int64_t> o = offsets.span();
  const size_t n = list.len();
  ExplodeGatherPlan plan(o.front(), n, size_t(o.back() - o.front()));
  if (!has_null_lists) {
    explode_gather_plan(o.subspan(1), plan);
  } else {
    const arrow::Bitmap& validity = *list.validity();
    for (size_t i = 0; i < n; ++i) {
      const int64_t s = o[i], e = o[i + 1];
      // Validity decides first: a null list with offsets 4 to 7 yields one null row and leaves
      // `running` alone, so its offsets show a zero length.
      if (!validity.get_bit_unchecked(i) || s == e) {
        plan.push_null();
      } else {
        plan.push_run(s, e);
        plan.running += e - s;
      }
      plan.previous = e;
      plan.offsets.push_back(plan.running);
    }
  }
  std::optional<arrow::Bitmap> index_validity;
  if (plan.validity) index_validity = std::move(*plan.validity).freeze();
  // Built unchecked because `push_null` and `push_run` keep the bitmap, once it exists, as long as
  // the positions.
  const arrow::PrimitiveArray<uint32_t> indices = arrow::PrimitiveArray<uint32_t>::new_unchecked(
      arrow::ArrowDataType::uint32(), arrow::Buffer<uint32_t>(std::move(plan.positions)), std::move(index_validity));
  // Positions are absolute, so the whole child is passed, not a slice from the first offset.
  arrow::ArrayRef gathered = compute::gather_by_index(list.values(), indices);
  return {make(std::move(gathered)),
          arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(plan.offsets)))};
}

Series explode_list_column(const ChunkedColumn<ListType>& column) { return explode_and_offsets(column).first; }

}  // namespace vexil
