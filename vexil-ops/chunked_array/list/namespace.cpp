/*
 * Implements the per-list operations on List columns: lengths, element access, slices, shifts,
 * sorting, text joining, distinct values and positions of extremes. Element access turns offsets
 * and indices into child positions and gathers once per chunk. Operations that rebuild lists see
 * each present row as a Series, through one helper for steps that cannot fail, one for steps that
 * need the row number, and list_try_apply_rows for steps that can fail. Row numbers run on across
 * chunks and null rows, so that per-row arguments meet the right list.
 */
#include "vexil-ops/chunked_array/list/namespace.h"

#include <optional>
#include <string>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/ops/arg_min_max.h"
#include "vexil-error/macros.h"
#include "vexil-ops/chunked_array/list/rows.h"

namespace vexil::ops {
namespace {

// Reads one chunk of an Int64 column as values and validity; a column of another length panics.
struct IndexReader {
  // The reader keeps the rechunked column itself because `values` and `validity` point into its
  // memory.
  Int64Column column;
  std::span<const int64_t> values;
  const arrow::Bitmap* validity = nullptr;

  IndexReader(const Int64Column& c, size_t expected) : column(c.rechunk()) {
    VEXIL_ASSERT(column.len() == expected);
    // A column without chunks leaves the span empty; the expected length is then 0, so there is no
    // row to ask for.
    if (column.n_chunks() > 0) {
      values = column.chunk(0).values_span();
      validity = column.chunk(0).validity();
    }
  }
  // `i` must be below the length given to the constructor, since neither the bit nor the value
  // access tests it.
  std::optional<int64_t> at(size_t i) const {
    if (validity != nullptr && !validity->get_bit_unchecked(i)) return std::nullopt;
    return values[i];
  }
};

// Gathers element `index_at(row)` of every list, chunk by chunk, from the chunk's child values.
template <class IndexAt>
Result<Series> gather_elements(const ChunkedColumn<ListType>& list, IndexAt&& index_at, bool null_on_oob) {
  const DataType& inner = list_inner_dtype(list);
  std::optional<Series> out;
  // Counts the rows of earlier chunks, so that `index_at` gets column-wide row numbers: after a
  // chunk of 3 rows, row 1 of the next is asked for as 4.
  size_t base = 0;
  for (size_t c = 0; c < list.n_chunks(); ++c) {
    const arrow::LargeListArray& chunk = list.chunk(c);
    const std::span<const int64_t> offsets = chunk.offsets().span();
    const arrow::Bitmap* lists_valid = chunk.validity();
    const size_t n = chunk.len();
    arrow::Vec<uint32_t> positions(n);
    arrow::BitmapBuilder valid = arrow::BitmapBuilder::with_capacity(n);
    // Each turn that goes on pushes exactly one validity bit, which keeps the bits in step with
    // the positions.
    for (size_t i = 0; i < n; ++i) {
      const std::optional<int64_t> k = index_at(base + i);
      // A null index or null list is settled before the bounds test, so it gives null even when an
      // index out of bounds is an error.
      if (!k || (lists_valid != nullptr && !lists_valid->get_bit_unchecked(i))) {
        valid.push_unchecked(false);
        continue;
      }
      const int64_t s = offsets[i], e = offsets[i + 1], len = e - s;
      // The bounds are tested before the position is formed, so no index overflows.
      const bool inside = *k >= 0 ? *k < len : *k >= -len;
      if (!inside) {
        if (!null_on_oob) return EngineError::compute("get index is out of bounds");
        valid.push_unchecked(false);
        continue;
      }
      // For a list from 4 to 7, index 1 gives position 5, -1 gives 6 and -3 gives 4, while 3 and
      // -4 were rejected above.
      positions.data()[i] = static_cast<uint32_t>(*k >= 0 ? s + *k : e + *k);
      valid.push_unchecked(true);
    }
    ChunkVec idx_chunks;
    idx_chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(
        arrow::PrimitiveArray<uint32_t>::with_default_dtype(std::move(positions), std::move(valid).into_validity())));
    const IdxColumn idx = IdxColumn::from_name_chunks_dtype("", std::move(idx_chunks), DataType::uint32());
    ChunkVec values;
    // The positions count from the start of the chunk's child and not of a list, so the whole
    // child is wrapped as one Series.
    values.push_back(chunk.values().boxed_clone());
    VEXIL_ASSIGN_OR_RETURN(Series picked,
                           series_from_chunks_and_dtype(list.name_str(), std::move(values), inner).gather_by_column(idx));
    // Chunks are appended in order, so the result keeps the row order of the column.
    if (!out) {
      out = std::move(picked);
    } else {
      VEXIL_TRY(series_append(*out, picked));
    }
    base += n;
  }
  // Without any chunk nothing was gathered, yet the caller still needs an empty Series of the
  // inner type and name.
  if (!out) return series_full_null(list.name_str(), 0, inner);
  return std::move(*out);
}

// Applies an infallible per-row Series operation.
template <class Op>
ChunkedColumn<ListType> apply_rows(const ChunkedColumn<ListType>& list, Op&& op) {
  // The wrapper only adapts the result type and adds no error of its own, so a failure is treated
  // as a broken invariant and panics.
  Result<ChunkedColumn<ListType>> out = list_try_apply_rows(
      list, list_inner_dtype(list), [&](const Series& row) -> Result<std::optional<Series>> { return op(row); });
  VEXIL_ASSERT(out.has_value());
  return std::move(out).value();
}

// Applies `op(row, row number) -> optional<Series>` (none: a null list) to every present row.
template <class Op>
ChunkedColumn<ListType> apply_rows_numbered(const ChunkedColumn<ListType>& list, Op&& op) {
  if (list.is_empty()) return list;
  AnonymousListBuilder builder(list.name_str(), list.len(), list_inner_dtype(list));
  // The flag survives only if each output row is a non-empty list. Results [1] and [2, 3] keep it;
  // one null or empty list, in the input or made by `op`, clears it.
  bool fast_explode = list.null_count() == 0;
  size_t i = 0;
  for_each_list_row(list, [&](const Series* row) {
    // Null rows take a number as well, otherwise later rows would be paired with the arguments of
    // earlier ones.
    const size_t at = i++;
    std::optional<Series> out;
    // `op` does not see null rows; `out` then stays empty and is pushed as a null list.
    if (row != nullptr) out = op(*row, at);
    if (!out || out->is_empty()) fast_explode = false;
    VEXIL_ASSERT(builder.push_optional_series(out).has_value());
    return true;
  });
  ChunkedColumn<ListType> result = builder.finish();
  result.set_flags(fast_explode ? kFlagFastExplode : 0);
  return result;
}

}  // namespace

IdxColumn list_length(const ChunkedColumn<ListType>& list) {
  std::optional<arrow::Bitmap> validity = list.merged_validity();
  // If every row is null the lengths would all be hidden, so they are not computed.
  if (validity && validity->unset_bits() == validity->len()) return IdxColumn::full_null(list.name_str(), list.len());
  arrow::Vec<uint32_t> lengths = arrow::Vec<uint32_t>::with_capacity(list.len());
  list.for_each_chunk([&](const arrow::LargeListArray& chunk) {
    const std::span<const int64_t> offsets = chunk.offsets().span();
    // Offsets 0, 2, 2, 5 give 2, 0, 3. A null list gets a length too, which the merged validity
    // hides. The lengths of all chunks go into one array, hence the merged and not a per-chunk
    // validity.
    for (size_t i = 0; i + 1 < offsets.size(); ++i) lengths.push_back(static_cast<uint32_t>(offsets[i + 1] - offsets[i]));
  });
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(
      arrow::PrimitiveArray<uint32_t>::with_default_dtype(std::move(lengths), std::move(validity))));
  return IdxColumn::from_name_chunks_dtype(list.name_str(), std::move(chunks), DataType::uint32());
}

Result<Series> list_get_at(const ChunkedColumn<ListType>& list, int64_t index, bool null_on_oob) {
  return gather_elements(list, [index](size_t) { return std::optional<int64_t>(index); }, null_on_oob);
}

Result<Series> list_get_each(const ChunkedColumn<ListType>& list, const Int64Column& index, bool null_on_oob) {
  // The index column needs one entry per list, or the reader panics; a single index for all rows
  // belongs to list_get_at.
  const IndexReader reader(index, list.len());
  return gather_elements(list, [&](size_t row) { return reader.at(row); }, null_on_oob);
}

ChunkedColumn<ListType> list_slice(const ChunkedColumn<ListType>& list, int64_t offset, uint64_t length) {
  return apply_rows(list, [&](const Series& row) { return std::optional(row.slice(offset, length)); });
}

ChunkedColumn<ListType> list_slice_each(const ChunkedColumn<ListType>& list, std::optional<int64_t> offset,
                                        const Int64Column* offsets, std::optional<uint64_t> length,
                                        const Int64Column* lengths) {
  std::optional<IndexReader> offset_at, length_at;
  if (offsets != nullptr) offset_at.emplace(*offsets, list.len());
  if (lengths != nullptr) length_at.emplace(*lengths, list.len());
  return apply_rows_numbered(list, [&](const Series& row, size_t i) -> std::optional<Series> {
    // A given column takes precedence over the scalar argument, and the same holds for the length
    // below.
    const std::optional<int64_t> o = offset_at ? offset_at->at(i) : offset;
    std::optional<uint64_t> l = length;
    if (length_at) {
      // A negative length, taken as unsigned, runs to the end of the list.
      const std::optional<int64_t> v = length_at->at(i);
      // A length of -1 becomes 18446744073709551615, larger than any list.
      l = v ? std::optional<uint64_t>(static_cast<uint64_t>(*v)) : std::nullopt;
    }
    // A null offset or length gives a null list, even where the row itself is present.
    if (!o || !l) return std::nullopt;
    return row.slice(*o, *l);
  });
}

Result<ChunkedColumn<ListType>> list_shift(const ChunkedColumn<ListType>& list, const Column& periods) {
  VEXIL_ASSIGN_OR_RETURN(Column cast, column_cast(periods, DataType::int64()));
  const Series& series = cast.materialized_series();
  VEXIL_ASSIGN_OR_RETURN(const Int64Column* amounts, series_as_int64(series));
  // A single period serves every row, and if it is null every row of the result is null.
  if (amounts->len() == 1) {
    const std::optional<int64_t> n = amounts->get(0);
    if (!n) return ChunkedColumn<ListType>::full_null_like(list, list.len());
    return apply_rows(list, [&](const Series& row) { return std::optional(row.shift(*n)); });
  }
  // Pair rows and periods by position; the shorter side ends the walk.
  const size_t n = std::min(list.len(), amounts->len());
  // Both sides are cut to `n`, which also satisfies the reader's length check: 5 lists with 3
  // periods give 3 rows.
  const IndexReader reader(amounts->slice(0, n), n);
  return apply_rows_numbered(list.slice(0, n), [&](const Series& row, size_t i) -> std::optional<Series> {
    const std::optional<int64_t> p = reader.at(i);
    if (!p) return std::nullopt;
    return row.shift(*p);
  });
}

Result<ChunkedColumn<ListType>> list_sort(const ChunkedColumn<ListType>& list, const SingleSortOptions& options) {
  // Sorting can fail, so the fallible helper is used here; apply_rows would turn the error into a
  // panic.
  return list_try_apply_rows(list, list_inner_dtype(list), [&](const Series& row) -> Result<std::optional<Series>> {
    VEXIL_ASSIGN_OR_RETURN(Series sorted, row.sort(options));
    return std::optional(std::move(sorted));
  });
}

Result<ChunkedColumn<ListType>> list_column_take_all(const ChunkedColumn<ListType>& list, const IdxColumn& positions) {
  return list_try_apply_rows(list, list_inner_dtype(list), [&](const Series& row) -> Result<std::optional<Series>> {
    // The same positions are applied to each list and need not fit a short one, so the checked
    // gather is used and its error returned.
    VEXIL_ASSIGN_OR_RETURN(Series taken, row.gather_by_column(positions));
    return std::optional(std::move(taken));
  });
}

ChunkedColumn<ListType> list_reverse(const ChunkedColumn<ListType>& list) {
  return apply_rows(list, [](const Series& row) { return std::optional(row.reverse()); });
}

Result<StringColumn> list_join(const ChunkedColumn<ListType>& list, const StringColumn& separator,
                               bool ignore_nulls) {
  const DataType& inner = list_inner_dtype(list);
  if (inner.tag() != DTag::String) {
    return EngineError::invalid_operation("`lst.join` operation not supported for dtype `{}` (expected: String)",
                                          inner.display());
  }
  std::optional<std::string_view> one;
  const bool broadcast = separator.len() == 1;
  if (broadcast) {
    // The view points into `separator`, which outlives the walk. A null separator makes every row
    // null, so no text is built.
    one = separator.get(0);
    if (!one) return StringColumn::full_null(list.name_str(), list.len());
  }
  // Separators given per row are paired by position and the shorter side decides: 4 lists with 2
  // separators give 2 rows.
  const size_t n = broadcast ? list.len() : std::min(list.len(), separator.len());
  arrow::Utf8ViewBuilder builder = arrow::Utf8ViewBuilder::with_capacity(n);
  std::string text;
  text.reserve(128);
  size_t i = 0;
  const StringColumn seps = broadcast ? separator : separator.rechunk();
  const ChunkedColumn<ListType> rows = list.slice(0, n);
  for_each_list_row(rows, [&](const Series* row) {
    const std::optional<std::string_view> sep = broadcast ? one : seps.get(i);
    // Advanced before the early returns below, so a null row still uses up its separator.
    ++i;
    if (row == nullptr || !sep) {
      builder.push_null();
      return true;
    }
    const StringColumn& values = downcast_series<StringType>(*row);
    // Unless nulls are ignored, a single null element makes the whole joined row null.
    if (values.has_nulls() && !ignore_nulls) {
      builder.push_null();
      return true;
    }
    text.clear();
    bool first = true;
    values.for_each_chunk([&](const arrow::Utf8ViewArray& a) {
      for (size_t j = 0; j < a.len(); ++j) {
        if (a.validity() != nullptr && !a.validity()->get_bit_unchecked(j)) continue;
        // The flag is used instead of `j == 0` because leading nulls may be skipped and a row may
        // span chunks. The values a, null, b joined with - give a-b.
        if (!first) text.append(*sep);
        first = false;
        text.append(a.value_unchecked(j));
      }
    });
    // A list that is empty, or holds only ignored nulls, gives an empty string and not null.
    builder.push_value(std::string_view(text));
    return true;
  });
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::Utf8ViewArray>(std::move(builder).finish()));
  return StringColumn::from_name_chunks_dtype(list.name_str(), std::move(chunks), DataType::string());
}

Result<ChunkedColumn<ListType>> list_unique(const ChunkedColumn<ListType>& list) {
  return list_try_apply_rows(list, list_inner_dtype(list),
                             [](const Series& row) -> Result<std::optional<Series>> {
                               VEXIL_ASSIGN_OR_RETURN(Series distinct, row.unique());
                               return std::optional(std::move(distinct));
                             });
}

Result<ChunkedColumn<ListType>> list_unique_stable(const ChunkedColumn<ListType>& list) {
  return list_try_apply_rows(list, list_inner_dtype(list),
                             [](const Series& row) -> Result<std::optional<Series>> {
                               // The positions come from this same row, hence the gather without a
                               // bounds check below.
                               VEXIL_ASSIGN_OR_RETURN(const IdxColumn first, row.arg_unique());
                               return std::optional(row.gather_by_column_unchecked(first));
                             });
}

Result<IdxColumn> list_n_unique(const ChunkedColumn<ListType>& list) {
  return list_try_row_positions(list, [](const Series& row) -> Result<std::optional<uint32_t>> {
    // A failure in one row is passed on as the error of the whole call.
    VEXIL_ASSIGN_OR_RETURN(const size_t n, row.n_unique());
    return std::optional(static_cast<uint32_t>(n));
  });
}

Result<IdxColumn> list_arg_min(const ChunkedColumn<ListType>& list) {
  return list_try_row_positions(list, [](const Series& row) -> Result<std::optional<uint32_t>> {
    const std::optional<uint64_t> p = arg_min(row);
    // A list for which no position is found gives null. A found position counts from the start of
    // its own list, because the row is a Series of that list alone.
    return p ? std::optional(static_cast<uint32_t>(*p)) : std::nullopt;
  });
}

Result<IdxColumn> list_arg_max(const ChunkedColumn<ListType>& list) {
  return list_try_row_positions(list, [](const Series& row) -> Result<std::optional<uint32_t>> {
    const std::optional<uint64_t> p = arg_max(row);
    return p ? std::optional(static_cast<uint32_t>(*p)) : std::nullopt;
  });
}

}  // namespace vexil::ops
