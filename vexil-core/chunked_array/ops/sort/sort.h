/// Value sorts of one column (its rows reordered, nulls in one block) and the helpers they share: the validity
/// of a sorted result, moving valid entries to the sortable range, slice sorts by options, option broadcasts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/iterator.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/gather/take.h"
#include "vexil-core/chunked_array/ops/sort/arg_sort.h"
#include "vexil-core/chunked_array/ops/sort/parallel_sort.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/chunked_array/ops/sort/sort_values.h"
#include "vexil-core/datatypes/arrow_convert.h"

namespace vexil {

// ---- Null placement ------------------------------------------------------------------------------------

/// Returns the validity of a sorted result of `n` rows with `k` nulls in one block: the last k bits unset with
/// `nulls_last`, the first k otherwise. Always a Bitmap (also for k = 0), its unset count known.
arrow::Bitmap sorted_validity(size_t n, size_t k, bool nulls_last);

/// Moves the valid entries of `values` (one per row, `validity` telling which are valid) into the range that
/// the caller sorts next, and replaces `validity` by the validity of the sorted result. With `nulls_last` the
/// range is the front (valid entries in row order); otherwise the back, its order unspecified. Without a
/// validity the whole buffer is the range and the validity stays absent.
template <class T>
std::span<T> partition_valid_values(std::span<T> values, std::optional<arrow::Bitmap>& validity,
                                    const SingleSortOptions& options) {
  if (!validity) return values;
  const size_t n = values.size();
  const size_t k = static_cast<size_t>(validity->unset_bits());
  size_t w = 0;
  arrow::SetBitIndexIter it(n, &*validity);
  while (auto i = it.next()) values[w++] = values[*i];
  validity = sorted_validity(n, k, options.nulls_last);
  if (options.nulls_last) return values.first(w);
  if (k == 0) return values;
  // Only k entries move: the range's order does not matter before the sort.
  for (size_t i = 0; i < k && i < w; ++i) values[n - 1 - i] = values[i];
  return values.subspan(k);
}

/// Repeats a one-entry flag list up to `n` entries when there are several keys; any other list is left as
/// it is (its length is the caller's to check).
void broadcast_flags(size_t n, std::vector<bool>& flags);

// ---- Slice sorts ------------------------------------------------------------------------------------------

/// Sorts `values` in place by the total value order (mirrored for `descending`), unstably; in parallel on the
/// WorkerPool when `multithreaded`. Numbers and borrowed byte strings.
template <class V>
void sort_slice_by_options(std::span<V> values, const SingleSortOptions& options) {
  sort_run(values, SortOrder<V>{options.descending}, options.multithreaded, /*stable=*/false);
}

/// Sorts Views in place by the bytes they designate (inline, or in `buffers`), unstably.
void sort_views_by_options(std::span<arrow::View> views, const SingleSortOptions& options,
                           const arrow::Buffer<uint8_t>* buffers);

// ---- Value sorts per column kind -------------------------------------------------------------------------

namespace detail {

/// The answer of a column whose flags already settle the sort: itself (flagged the asked way, no null at the
/// wrong end) or its reverse (flagged the other way, no nulls); nothing when a full sort is needed.
template <ColumnTag T>
std::optional<ChunkedColumn<T>> sorted_shortcut(const ChunkedColumn<T>& column, const SingleSortOptions& o) {
  if (column.is_empty()) return column;
  const uint32_t flags = column.flags();
  const uint32_t wanted = o.descending ? kFlagSortedDsc : kFlagSortedAsc;
  const uint32_t opposite = o.descending ? kFlagSortedAsc : kFlagSortedDsc;
  if ((flags & wanted) != 0) {
    if (column.null_count() == 0) return column;
    if (!column.get(o.nulls_last ? column.len() - 1 : 0).has_value()) return column;
    return std::nullopt;
  }
  if ((flags & opposite) != 0 && column.null_count() == 0) return chunked_reverse(column);
  return std::nullopt;
}

}  // namespace detail

/// Returns the column's values sorted (unstable: equal values, -0.0 and +0.0, NaN payloads in any order), the
/// nulls as one block holding zeros, one chunk, flagged sorted in the asked direction. A column whose flags
/// settle the question is returned as it is, or reversed.
template <NumericTag T>
ChunkedColumn<T> sort_with(const ChunkedColumn<T>& column, SingleSortOptions options) {
  using N = typename T::Native;
  const SingleSortOptions o = clamp_to_pool(options);
  if (auto done = detail::sorted_shortcut(column, o)) return std::move(*done);
  const size_t n = column.len();
  const size_t k = column.null_count();
  arrow::Vec<N> values = arrow::Vec<N>::with_capacity(n);
  if (k > 0 && !o.nulls_last) values.extend_constant(k, N{});
  for (const auto& c : column.chunks()) {
    const auto& a = static_cast<const typename T::Array&>(*c);
    const N* src = a.values().data();
    if (a.null_count() == 0) {
      values.extend(std::span<const N>(src, a.len()));
    } else {
      arrow::for_each_set_index(a.len(), a.optional_validity(), [&](size_t i) { values.push_back_unchecked(src[i]); });
    }
  }
  std::span<N> sortable = o.nulls_last ? values.span().first(n - k) : values.span().subspan(k);
  if (k > 0 && o.nulls_last) values.extend_constant(k, N{});
  sort_slice_by_options(sortable, o);
  std::optional<arrow::Bitmap> validity;
  if (k > 0) validity = sorted_validity(n, k, o.nulls_last);
  auto array = T::Array::new_unchecked(data_type_to_arrow(column.dtype()), arrow::Buffer<N>(std::move(values)),
                                       std::move(validity));
  ChunkedColumn<T> out = ChunkedColumn<T>::from_array(column.name_str(), std::move(array));
  out.set_sorted_flag(o.descending ? Sortedness::Descending : Sortedness::Ascending);
  return out;
}

/// Boolean value sort: false before true (mirrored for `descending`), counted, not compared; the nulls form
/// one block placed by `nulls_last`. Flags clear.
BooleanColumn sort_with(const BooleanColumn& column, SingleSortOptions options);
/// View sort: Views are moved, the data buffers shared; flagged sorted.
BinaryColumn sort_with(const BinaryColumn& column, SingleSortOptions options);
/// Sorted as Binary over the same bytes and relabelled.
StringColumn sort_with(const StringColumn& column, SingleSortOptions options);
/// The values copied in sorted order into new buffers; flagged sorted.
BinaryOffsetColumn sort_with(const BinaryOffsetColumn& column, SingleSortOptions options);

}  // namespace vexil
