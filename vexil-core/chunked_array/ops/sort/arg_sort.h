/// Sort permutations of one key column: stable (row, value) pair sorts with a null block, an optional limit and
/// the shortcuts of columns flagged sorted.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <type_traits>
#include <utility>

#include "vexil-arrow/bitmap/utils.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/sort/parallel_sort.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/chunked_array/ops/sort/sort_values.h"
#include "vexil-error/result.h"
#include "vexil-utils/interrupt.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

// Every permutation here is a UInt32 column named as asked, of one chunk without validity and with all flags
// clear (also the identity). Rows of equal value keep ascending row order in both directions; rows cut by a
// `limit` are chosen and ordered by (value, row). Nulls form one block, first or last by `nulls_last` alone.

/// A row and its key value (byte strings borrowed from the column, which outlives the pairs).
template <class V>
struct IndexValuePair {
  uint32_t row;
  V value;
};

/// Sorts pairs stably by value (the comparison mirrored for `descending`), on the WorkerPool when
/// `multithreaded`.
template <class V>
void sort_index_value_pairs(std::span<IndexValuePair<V>> pairs, bool descending, bool multithreaded) {
  const SortOrder<V> order{descending};
  sort_run(pairs, [order](const IndexValuePair<V>& a, const IndexValuePair<V>& b) { return order(a.value, b.value); },
           multithreaded, /*stable=*/true);
}

/// Clears `multithreaded` when the WorkerPool has fewer than two threads (building the pool on first use).
inline SingleSortOptions clamp_to_pool(SingleSortOptions options) {
  if (thread_count() < 2) options.multithreaded = false;
  return options;
}

namespace detail {

inline IdxColumn identity_permutation(NameStr name, size_t n) {
  arrow::Vec<uint32_t> rows = arrow::Vec<uint32_t>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) rows.push_back_unchecked(static_cast<uint32_t>(i));
  return IdxColumn::from_vec(std::move(name), std::move(rows));
}

// Appends one pair per valid row and the row of every null to `nulls` (when given), numbering rows across the
// chunks from 0.
template <ColumnTag T, class V = typename SortKey<T>::Value>
void collect_arg_sort_pairs(const ChunkVec& chunks, arrow::Vec<IndexValuePair<V>>& pairs,
                            arrow::Vec<uint32_t>* nulls) {
  uint32_t row = 0;
  for (const auto& c : chunks) {
    const auto& a = static_cast<const typename T::Array&>(*c);
    const size_t n = a.len();
    const arrow::Bitmap* v = nulls != nullptr ? a.validity() : nullptr;
    if (v == nullptr || v->unset_bits() == 0) {
      for (size_t i = 0; i < n; ++i) pairs.push_back_unchecked({row++, SortKey<T>::read(a, i)});
      continue;
    }
    const uint8_t* bits = v->storage_bytes().data();
    const uint64_t off = v->offset();
    for (size_t i = 0; i < n; ++i, ++row) {
      if (arrow::get_bit_unchecked(bits, off + i)) {
        pairs.push_back_unchecked({row, SortKey<T>::read(a, i)});
      } else {
        nulls->push_back_unchecked(row);
      }
    }
  }
}

// Keeps the k pairs that come first in (value, row) order and sorts them so; the rest of `pairs` is dropped.
template <class V>
void select_first_pairs(arrow::Vec<IndexValuePair<V>>& pairs, size_t k, bool descending) {
  const SortOrder<V> order{descending};
  auto by_value_row = [order](const IndexValuePair<V>& a, const IndexValuePair<V>& b) {
    if (order(a.value, b.value)) return true;
    if (order(b.value, a.value)) return false;
    return a.row < b.row;
  };
  std::nth_element(pairs.begin(), pairs.begin() + static_cast<ptrdiff_t>(k), pairs.end(), by_value_row);
  pairs.truncate(k);
  std::sort(pairs.begin(), pairs.end(), by_value_row);
}

template <class V>
using RadixKeyOf = std::conditional_t<(sizeof(V) <= 4), uint32_t, uint64_t>;

// Maps a number (or a Boolean byte) to an unsigned key in the sort's order: signed integers with the sign bit
// flipped, floats by the total order (every NaN one key above +inf, -0.0 the key of +0.0), all bits inverted
// for `descending`. Equal values get equal keys, so a stable sort of the keys keeps ties in row order.
template <class V>
RadixKeyOf<V> radix_key(V v, bool descending) {
  using K = RadixKeyOf<V>;
  K k;
  if constexpr (std::is_floating_point_v<V>) {
    using Bits = std::conditional_t<sizeof(V) == 4, uint32_t, uint64_t>;
    static_assert(sizeof(Bits) == sizeof(K));
    const V canonical = std::isnan(v) ? std::numeric_limits<V>::quiet_NaN() : v + V(0);
    Bits b;
    std::memcpy(&b, &canonical, sizeof(b));
    constexpr Bits kSign = Bits{1} << (8 * sizeof(Bits) - 1);
    k = (b & kSign) ? ~b : (b | kSign);
  } else if constexpr (std::is_signed_v<V>) {
    using S = std::make_signed_t<K>;
    k = static_cast<K>(static_cast<S>(v)) ^ (K{1} << (8 * sizeof(K) - 1));
  } else {
    k = static_cast<K>(v);
  }
  return descending ? static_cast<K>(~k) : k;
}

// Collects (key, row) pairs of the valid rows straight from the chunks (and the null rows into
// `nulls`, when given), sorts them by key and appends at most `room` rows: the full sort of numbers
// and Booleans. Returns false, appending nothing, once the call was asked to stop before the pairs
// were sorted.
template <ColumnTag T, class V = typename SortKey<T>::Value>
bool radix_sort_rows(const ChunkVec& chunks, size_t valid, const SingleSortOptions& o,
                     arrow::Vec<uint32_t>* nulls, arrow::Vec<uint32_t>& out, size_t room) {
  using K = RadixKeyOf<V>;
  auto keys = arrow::Vec<RadixPair<K>>::with_capacity(valid);
  uint32_t row = 0;
  for (const auto& c : chunks) {
    const auto& a = static_cast<const typename T::Array&>(*c);
    const size_t n = a.len();
    const arrow::Bitmap* v = nulls != nullptr ? a.validity() : nullptr;
    if (v == nullptr || v->unset_bits() == 0) {
      for (size_t i = 0; i < n; ++i) keys.push_back_unchecked({radix_key(SortKey<T>::read(a, i), o.descending), row++});
      continue;
    }
    const uint8_t* bits = v->storage_bytes().data();
    const uint64_t off = v->offset();
    for (size_t i = 0; i < n; ++i, ++row) {
      if (arrow::get_bit_unchecked(bits, off + i)) {
        keys.push_back_unchecked({radix_key(SortKey<T>::read(a, i), o.descending), row});
      } else {
        nulls->push_back_unchecked(row);
      }
    }
  }
  // One thread sorts the pairs in one run: pieces and their merge would only add a pass, one the
  // stop flag is not read in. A stopped sort leaves the pairs in some order, which must not reach
  // the result.
  const bool whole =
      o.multithreaded && thread_count() >= 2
          ? sort_run_with(
                keys.span(),
                [](const RadixPair<K>& a, const RadixPair<K>& b) { return a.key < b.key; }, true,
                [](std::span<RadixPair<K>> piece) { return radix_sort_pairs(piece); })
          : radix_sort_pairs(keys.span());
  if (!whole) return false;
  const size_t take = std::min(room, keys.size());
  uint32_t* dst = out.spare();
  for (size_t i = 0; i < take; ++i) dst[i] = keys[i].row;
  out.set_len(out.size() + take);
  return true;
}

// Sorts the pairs (all of them, or the first `limit` by a selection) and appends at most `room` rows.
template <class V>
void sort_and_extract(arrow::Vec<IndexValuePair<V>>& pairs, const SingleSortOptions& o, arrow::Vec<uint32_t>& out,
                      size_t room) {
  if (o.limit && *o.limit < pairs.size()) {
    select_first_pairs(pairs, *o.limit, o.descending);
  } else {
    sort_index_value_pairs(pairs.span(), o.descending, o.multithreaded);
  }
  const size_t take = std::min(room, pairs.size());
  uint32_t* dst = out.spare();
  for (size_t i = 0; i < take; ++i) dst[i] = pairs[i].row;
  out.set_len(out.size() + take);
}

}  // namespace detail

/// Builds the permutation of a column that has nulls (`null_count` of `len` rows). A column sorted
/// in the asked direction whose nulls already lie at the asked end (`first_row_is_null` tells which
/// end) is answered with the identity, without reading a value. A sort the call was asked to stop
/// in fails with the interrupted error.
template <ColumnTag T>
Result<IdxColumn> arg_sort_with_nulls(NameStr name, const ChunkVec& chunks,
                                      const SingleSortOptions& o, size_t null_count, size_t len,
                                      Sortedness sortedness, bool first_row_is_null) {
  const size_t m = o.limit ? std::min<size_t>(*o.limit, len) : len;
  const bool same_direction = (sortedness == Sortedness::Descending && o.descending) ||
                              (sortedness == Sortedness::Ascending && !o.descending);
  if (same_direction && o.nulls_last != first_row_is_null) return detail::identity_permutation(std::move(name), m);
  using V = typename SortKey<T>::Value;
  // Nulls first: the null list grows into the result, so it is reserved for every row.
  auto nulls = arrow::Vec<uint32_t>::with_capacity(o.nulls_last ? null_count : len);
  if constexpr (std::is_arithmetic_v<V>) {
    if (!o.limit) {
      if (o.nulls_last) {
        auto out = arrow::Vec<uint32_t>::with_capacity(len);
        if (!detail::radix_sort_rows<T>(chunks, len - null_count, o, &nulls, out, len))
          return interrupted_error();
        out.extend(nulls.span());
        return IdxColumn::from_vec(std::move(name), std::move(out));
      }
      arrow::Vec<uint32_t> sorted = arrow::Vec<uint32_t>::with_capacity(len - null_count);
      if (!detail::radix_sort_rows<T>(chunks, len - null_count, o, &nulls, sorted, len))
        return interrupted_error();
      nulls.extend(sorted.span());
      return IdxColumn::from_vec(std::move(name), std::move(nulls));
    }
  }
  auto pairs = arrow::Vec<IndexValuePair<V>>::with_capacity(len - null_count);
  detail::collect_arg_sort_pairs<T>(chunks, pairs, &nulls);
  if (o.nulls_last) {
    auto out = arrow::Vec<uint32_t>::with_capacity(m);
    detail::sort_and_extract(pairs, o, out, m);
    const size_t tail = std::min(nulls.size(), m - out.size());
    out.extend(std::span<const uint32_t>(nulls.data(), tail));
    return IdxColumn::from_vec(std::move(name), std::move(out));
  }
  if (nulls.size() >= m) {
    nulls.truncate(m);
  } else {
    detail::sort_and_extract(pairs, o, nulls, m - nulls.size());
  }
  return IdxColumn::from_vec(std::move(name), std::move(nulls));
}

/// Builds the permutation of a column without nulls. Flagged the asked way: the first k rows;
/// flagged the other way: the runs of equal values from the last to the first, each in ascending
/// row order. A sort the call was asked to stop in fails with the interrupted error.
template <ColumnTag T>
Result<IdxColumn> arg_sort_no_nulls(NameStr name, const ChunkVec& chunks,
                                    const SingleSortOptions& o, size_t len, Sortedness sortedness) {
  const size_t k = o.limit ? std::min<size_t>(*o.limit, len) : len;
  if ((sortedness == Sortedness::Ascending && !o.descending) ||
      (sortedness == Sortedness::Descending && o.descending)) {
    return detail::identity_permutation(std::move(name), k);
  }
  using V = typename SortKey<T>::Value;
  if (sortedness != Sortedness::Not) {
    // Each finished run is appended from its last row down, and the whole list reversed once at the end.
    auto rows = arrow::Vec<uint32_t>::with_capacity(len);
    uint32_t row = 0, run_start = 0;
    std::optional<V> prev;
    auto close_run = [&](uint32_t end) {
      for (uint32_t r = end; r > run_start; --r) rows.push_back_unchecked(r - 1);
    };
    for (const auto& c : chunks) {
      const auto& a = static_cast<const typename T::Array&>(*c);
      for (size_t i = 0; i < a.len(); ++i, ++row) {
        const V v = SortKey<T>::read(a, i);
        if (prev && !total_equal(*prev, v)) {
          close_run(row);
          run_start = row;
        }
        prev = v;
      }
    }
    close_run(row);
    std::reverse(rows.begin(), rows.end());
    rows.truncate(k);
    return IdxColumn::from_vec(std::move(name), std::move(rows));
  }
  auto out = arrow::Vec<uint32_t>::with_capacity(k);
  if constexpr (std::is_arithmetic_v<V>) {
    if (!o.limit) {
      if (!detail::radix_sort_rows<T>(chunks, len, o, nullptr, out, k)) return interrupted_error();
      return IdxColumn::from_vec(std::move(name), std::move(out));
    }
  }
  auto pairs = arrow::Vec<IndexValuePair<V>>::with_capacity(len);
  detail::collect_arg_sort_pairs<T>(chunks, pairs, nullptr);
  detail::sort_and_extract(pairs, o, out, k);
  return IdxColumn::from_vec(std::move(name), std::move(out));
}

/// Returns the sort permutation of `column` (its `sort_indices`). Sortedness flags are trusted: a
/// column flagged sorted the asked way, whose nulls sit at the asked end, costs no value
/// comparison. Fails with the interrupted error when the call was asked to stop before the
/// permutation was whole.
template <ColumnTag T>
Result<IdxColumn> chunked_arg_sort(const ChunkedColumn<T>& column, SingleSortOptions options) {
  const SingleSortOptions o = clamp_to_pool(options);
  const size_t n = column.len();
  if (!o.limit) {
    const uint32_t flags = column.flags();
    const bool sorted_as_asked = o.descending ? (flags & kFlagSortedDsc) != 0 : (flags & kFlagSortedAsc) != 0;
    if (sorted_as_asked) {
      if (column.null_count() == 0) return detail::identity_permutation(column.name_str(), n);
      const size_t end_row = o.nulls_last ? n - 1 : 0;
      if (!column.get(end_row).has_value()) return detail::identity_permutation(column.name_str(), n);
    }
  }
  const Sortedness s = column.is_sorted_flag();
  if (column.null_count() > 0) {
    const bool first_null = !column.get(0).has_value();
    return arg_sort_with_nulls<T>(column.name_str(), column.chunks(), o, column.null_count(), n, s, first_null);
  }
  return arg_sort_no_nulls<T>(column.name_str(), column.chunks(), o, n, s);
}

}  // namespace vexil
