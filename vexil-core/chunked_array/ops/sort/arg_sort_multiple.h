/// The permutation of a sort by several keys through the first key's column: (row, first-key value) pairs
/// ordered by the first key, ties broken by the RowComparers of the further keys.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/sort/parallel_sort.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/chunked_array/ops/sort/sort_values.h"
#include "vexil-core/series/row_comparer.h"
#include "vexil-error/macros.h"
#include "vexil-error/result.h"

namespace vexil {

class Column;

/// Checks one option list of a sort by `first_len`-row first key and `further`: every further key must have the
/// first key's length (a broken invariant otherwise: equality-assertion panic), and the list must hold one entry
/// per key: ComputeError "the length of `{}` ({}) does not match the number of series ({})" with `name`.
Status arg_sort_multiple_check(size_t first_len, std::span<const Column> further, const std::vector<bool>& values,
                               std::string_view name);

/// Splits the keys of a multi-key frame sort into the first key and the others (in order), repeating a one-entry
/// `descending` or `nulls_last` list to one entry per key when there are several keys; other lists are left as
/// they are (the permutation checks them). Needs at least one key.
std::pair<Column, std::vector<Column>> prepare_sort_keys(std::vector<Column> keys, SortMultipleOptions& options);

/// Returns the RowComparer of every further key, in order.
std::vector<std::unique_ptr<RowComparer>> row_comparers_of_columns(std::span<const Column> further);

/// One row of the first key: its position over all chunks and its value held inline; `valid` is false for a
/// null (only read in the nullable form).
template <class V>
struct RowKeyPair {
  uint32_t row;
  bool valid;
  V key;
};

/// The ordering rule of a sort by several keys, as a strict weak order on RowKeyPairs: the first key by its
/// value order (nulls by `nulls_last` alone, in both directions), then the further keys through their
/// RowComparers. Row positions never take part. Read-only: safe from several threads.
template <class V, bool Nullable>
class MultiColumnLess {
 public:
  MultiColumnLess(const SortMultipleOptions& options, std::span<const std::unique_ptr<RowComparer>> comparers)
      : first_descending_(options.descending[0]), first_nulls_last_(options.nulls_last[0]), options_(&options),
        comparers_(comparers) {
    further_ = std::min({comparers.size(), options.descending.size() - 1, options.nulls_last.size() - 1});
  }

  bool operator()(const RowKeyPair<V>& a, const RowKeyPair<V>& b) const { return compare(a, b) < 0; }

  int compare(const RowKeyPair<V>& a, const RowKeyPair<V>& b) const {
    int r = 0;
    if constexpr (Nullable) {
      if (!a.valid || !b.valid) {
        // The flag is nulls_last XOR descending, so that the reversal below leaves nulls where nulls_last says.
        if (a.valid != b.valid) r = (!a.valid) == (first_nulls_last_ != first_descending_) ? 1 : -1;
      } else {
        r = value_cmp(a.key, b.key);
      }
    } else {
      r = value_cmp(a.key, b.key);
    }
    if (r != 0) return first_descending_ ? -r : r;
    for (size_t k = 0; k < further_; ++k) {
      const bool desc = options_->descending[k + 1];
      const bool flag = options_->nulls_last[k + 1] != desc;
      const int8_t c = comparers_[k]->compare(a.row, b.row, flag);
      if (c != 0) return desc ? -c : c;
    }
    return 0;
  }

 private:
  static int value_cmp(const V& a, const V& b) { return total_less(a, b) ? -1 : (total_less(b, a) ? 1 : 0); }

  bool first_descending_;
  bool first_nulls_last_;
  const SortMultipleOptions* options_;
  std::span<const std::unique_ptr<RowComparer>> comparers_;
  size_t further_ = 0;
};

/// Sorts the pairs by the ordering rule (stably with `maintain_order`, in parallel with `multithreaded`) and
/// returns their rows as a UInt32 column named "". The option lists hold at least one entry each.
template <class V, bool Nullable>
IdxColumn sort_row_pairs(arrow::Vec<RowKeyPair<V>> pairs, std::span<const Column> further,
                         const SortMultipleOptions& options) {
  const auto comparers = row_comparers_of_columns(further);
  const MultiColumnLess<V, Nullable> less(options, comparers);
  sort_run(pairs.span(), less, options.multithreaded, options.maintain_order);
  auto rows = arrow::Vec<uint32_t>::with_capacity(pairs.size());
  for (const auto& p : pairs) rows.push_back_unchecked(p.row);
  return row_idx_column_from_vec(NameStr(), std::move(rows));
}

/// Returns the permutation that sorts the rows of `first` and `further` (Columns of the same length) by the keys
/// in order, each by its entries of `options.descending` and `options.nulls_last` (one per key; checked). Without
/// `maintain_order` rows equal on every key come in any order; `limit` is not read.
template <ColumnTag T>
Result<IdxColumn> chunked_arg_sort_multiple(const ChunkedColumn<T>& first, std::span<const Column> further,
                                            const SortMultipleOptions& options) {
  VEXIL_TRY(arg_sort_multiple_check(first.len(), further, options.descending, "descending"));
  VEXIL_TRY(arg_sort_multiple_check(first.len(), further, options.nulls_last, "nulls_last"));
  using V = typename SortKey<T>::Value;
  auto pairs = arrow::Vec<RowKeyPair<V>>::with_capacity(first.len());
  uint32_t row = 0;
  const bool nullable = first.null_count() > 0;
  for (const auto& c : first.chunks()) {
    const auto& a = static_cast<const typename T::Array&>(*c);
    const arrow::Bitmap* validity = a.null_count() > 0 ? a.validity() : nullptr;
    for (size_t i = 0; i < a.len(); ++i, ++row) {
      const bool valid = validity == nullptr || validity->get_bit_unchecked(i);
      pairs.push_back_unchecked({row, valid, SortKey<T>::read(a, i)});
    }
  }
  if (nullable) return sort_row_pairs<V, true>(std::move(pairs), further, options);
  return sort_row_pairs<V, false>(std::move(pairs), further, options);
}

}  // namespace vexil
