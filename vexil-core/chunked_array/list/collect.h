/// List columns collected from optional Series, one per row: in sequence, from indexed items, and from items
/// computed in parallel on the WorkerPool.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "vexil-core/chunked_array/builder/list/list_builder.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/list/iterator.h"
#include "vexil-core/series/series.h"
#include "vexil-error/macros.h"
#include "vexil-error/result.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

/// Returns `length` null lists of List(`inner`).
ListColumn list_column_full_null(NameStr name, size_t length, const DataType& inner);

/// Collects rows into a List column named "" whose inner type the first present Series decides: nothing but
/// null rows give List(Null); a first Series of type Null without values leaves the type to the values that
/// follow; any other first Series picks the list builder of its type. Leading null rows are only counted.
/// A push the builder refuses (a Series of another type than the first) is kept and returned by `finish`, and
/// later pushes are ignored. Not thread-safe.
class ListCollector {
 public:
  /// `capacity` is the expected number of rows (five times as many values are reserved).
  explicit ListCollector(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  /// Appends one row: a list of the Series' values, or a null list.
  void push(const std::optional<Series>& s);
  /// Returns the column, or the first refused push.
  Result<ListColumn> finish() &&;

  /// The expected number of rows of a source that cannot tell.
  static constexpr size_t kDefaultCapacity = 1024;

 private:
  size_t capacity_;
  size_t leading_nulls_ = 0;
  std::unique_ptr<ListColumnBuilder> builder_;
  std::optional<EngineError> error_;
};

/// Collects `items` (absent items are null rows) into a List column named "".
Result<ListColumn> list_column_from_iter(std::span<const std::optional<Series>> items);

/// Collects `item(0)`, ..., `item(n - 1)`, each a Result of an optional Series, into a List column named "";
/// the first error is the result and no later item is asked for.
template <class F>
Result<ListColumn> list_column_try_collect(size_t n, F&& item) {
  ListCollector collector(n);
  for (size_t i = 0; i < n; ++i) {
    Result<std::optional<Series>> r = item(i);
    if (!r) return r.error();
    collector.push(*r);
  }
  return std::move(collector).finish();
}

/// Collects `item(0)`, ..., `item(n - 1)`, each a Result of an optional u32, into a one-chunk UInt32 column
/// named ""; the first error is the result and no later item is asked for.
template <class F>
Result<UInt32Column> uint32_column_try_collect(size_t n, F&& item) {
  std::vector<std::optional<uint32_t>> values;
  values.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    Result<std::optional<uint32_t>> r = item(i);
    if (!r) return r.error();
    values.push_back(*r);
  }
  return UInt32Column::from_options(NameStr(), values);
}

/// Optional Series gathered piece by piece, pieces and items in row order.
using CollectedSeriesPieces = std::vector<std::vector<std::optional<Series>>>;

/// Returns the number of values of every present Series.
size_t collected_series_total_length(const CollectedSeriesPieces& pieces);
/// Returns the type of the first present Series that is not of type Null, Null when there is none.
DataType collected_series_inner_dtype(const CollectedSeriesPieces& pieces);
/// Pushes every item, in order, into the list builder of `inner` (an absent item is a null row); the first
/// refused push is the result.
Result<ListColumn> list_column_from_pieces(NameStr name, const CollectedSeriesPieces& pieces, const DataType& inner,
                                           size_t values_capacity, size_t list_capacity);
/// Builds the List column of gathered pieces: the inner type is that of the first present Series not of type
/// Null, else Null (a Null-typed Series of n rows is a list of n nulls, an absent item a null row).
Result<ListColumn> list_column_from_pieces_inferred(NameStr name, const CollectedSeriesPieces& pieces);

namespace detail {
// Runs `item(i)` for every i in [0, n) on the pool into one piece in row order. With `Fallible`, items are
// Results: the first failing row among those computed is kept and stops further work.
template <bool Fallible, class F>
Result<CollectedSeriesPieces> gather_par(size_t n, F& item) {
  CollectedSeriesPieces pieces(1);
  std::vector<std::optional<Series>>& rows = pieces[0];
  rows.resize(n);
  std::vector<std::optional<EngineError>> errors;
  if constexpr (Fallible) errors.resize(n);
  std::atomic<bool> stop{false};
  worker_pool().parallel_for(0, n, [&](size_t lo, size_t hi) {
    for (size_t i = lo; i < hi; ++i) {
      if constexpr (Fallible) {
        if (stop.load(std::memory_order_relaxed)) return;
        Result<std::optional<Series>> r = item(i);
        if (!r) {
          errors[i] = std::move(r).error();
          stop.store(true, std::memory_order_relaxed);
          return;
        }
        rows[i] = std::move(*r);
      } else {
        rows[i] = item(i);
      }
    }
  });
  if constexpr (Fallible) {
    for (std::optional<EngineError>& e : errors) {
      if (e) return std::move(*e);
    }
  }
  return pieces;
}

[[noreturn]] void expected_list_dtype();
}  // namespace detail

/// Collects `item(0)`, ..., `item(n - 1)` (optional Series, computed in parallel on the pool) into a List column
/// named `name`, rows in index order, the inner type as `list_column_from_pieces_inferred`.
template <class F>
Result<ListColumn> list_collect_par(size_t n, F&& item, NameStr name = NameStr()) {
  VEXIL_ASSIGN_OR_RETURN(CollectedSeriesPieces pieces, detail::gather_par<false>(n, item));
  return list_column_from_pieces_inferred(std::move(name), pieces);
}

/// As `list_collect_par` with the List type given (any other type is a broken caller invariant: panic
/// "expected list dtype", after the items were computed).
template <class F>
Result<ListColumn> list_collect_par_with_dtype(NameStr name, size_t n, F&& item, const DataType& dtype) {
  VEXIL_ASSIGN_OR_RETURN(CollectedSeriesPieces pieces, detail::gather_par<false>(n, item));
  if (!dtype.is(DTag::List)) detail::expected_list_dtype();
  return list_column_from_pieces(std::move(name), pieces, dtype.inner(), collected_series_total_length(pieces), n);
}

/// As `list_collect_par` over items that are Results: a failing item stops the work; the error of the first
/// failing row among those computed is the result.
template <class F>
Result<ListColumn> try_list_collect_par(size_t n, F&& item, NameStr name = NameStr()) {
  VEXIL_ASSIGN_OR_RETURN(CollectedSeriesPieces pieces, detail::gather_par<true>(n, item));
  return list_column_from_pieces_inferred(std::move(name), pieces);
}

/// As `list_collect_par_with_dtype` over items that are Results.
template <class F>
Result<ListColumn> try_list_collect_par_with_dtype(NameStr name, size_t n, F&& item, const DataType& dtype) {
  VEXIL_ASSIGN_OR_RETURN(CollectedSeriesPieces pieces, detail::gather_par<true>(n, item));
  if (!dtype.is(DTag::List)) detail::expected_list_dtype();
  return list_column_from_pieces(std::move(name), pieces, dtype.inner(), collected_series_total_length(pieces), n);
}

/// Applies `f` to every row of `column` in parallel (`f(row)` with `row` an optional Series named "", none for
/// a null row, returning a Result of an optional Series) and collects the results into a List column named
/// `name` as `try_list_collect_par`.
template <class F>
Result<ListColumn> try_list_par_map_rows(const ListColumn& column, F&& f, NameStr name = NameStr()) {
  CollectedSeriesPieces pieces(1);
  std::vector<std::optional<Series>>& rows = pieces[0];
  rows.resize(column.len());
  std::vector<std::optional<EngineError>> errors(column.len());
  std::atomic<bool> stop{false};
  list_column_par_rows(
      column,
      [&](std::optional<Series> row, size_t i) {
        if (stop.load(std::memory_order_relaxed)) return;
        Result<std::optional<Series>> r = f(std::move(row));
        if (!r) {
          errors[i] = std::move(r).error();
          stop.store(true, std::memory_order_relaxed);
          return;
        }
        rows[i] = std::move(*r);
      },
      &stop);
  for (std::optional<EngineError>& e : errors) {
    if (e) return std::move(*e);
  }
  return list_column_from_pieces_inferred(std::move(name), pieces);
}

}  // namespace vexil
