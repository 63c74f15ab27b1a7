/// Column operations that hand the column's full Series to a Series operation, and the value iterator.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/ops/fill_null.h"
#include "vexil-core/series/ops/gather_chunk_ids.h"
#include "vexil-core/series/ops/reshape.h"
#include "vexil-core/series/row_comparer.h"

namespace vexil {

// Each operation reads the full Series (a Partitioned or Scalar column builds its cached Series once); a
// Series result comes back through `column_from_series`, so a one-row result is a Scalar column. Errors of
// the Series operation are returned unchanged and the input column is left as it was.

/// Moves the values by `periods` rows (negative: towards the start), opening null rows.
Column column_shift(const Column& column, int64_t periods);
/// Sorts the column. A Scalar column is returned as it is once sorting its one value has shown that its
/// type can be sorted (an error is that of the Series sort).
Result<Column> column_sort(const Column& column, const SingleSortOptions& options);
/// Takes row i from `column` where `mask` is true, else from `other`; both are first brought to their common
/// type. Shapes that do not fit fail as the Series operation says.
Result<Column> column_zip_with(const Column& column, const BooleanColumn& mask, const Column& other);
/// As `column_zip_with` for an `other` of the same type (no coercion).
Result<Column> column_zip_with_same_type(const Column& column, const BooleanColumn& mask, const Column& other);
/// Returns the physical form (a column already physical comes back over the same Series).
Column column_to_physical(const Column& column);
/// Returns the logical form `dtype` of a physical column (impossible pairs are broken invariants).
Result<Column> column_from_physical_unchecked(const Column& column, const DataType& dtype);

/// Returns the element values of a List column; a column of another type comes back as its full Series.
Result<Column> column_explode(const Column& column);
/// The explode function of the expression planner: `column_explode` of the first input column (the caller
/// passes at least one). Always returns a column on success.
Result<std::optional<Column>> explode_function(std::span<const Column> inputs);
/// Returns the column's rows packed into one-element lists (see `series_as_list_rows`).
ListColumn column_as_list_rows(const Column& column);
/// Returns all of the column's values as one list (see `series_implode`).
ListColumn column_implode(const Column& column);
/// Fills the column's nulls by `strategy` (see `series_fill_null`).
Result<Column> column_fill_null(const Column& column, const NullFillStrategy& strategy);
/// Reshapes the column into a List column of the given dimensions (errors of the reshape unchanged).
Result<Column> column_reshape_list(const Column& column, std::span<const ReshapeDimension> dims);
/// Samples `n` rows (see `series_sample_n`).
Result<Column> column_sample_n(const Column& column, uint64_t n, bool with_replacement, bool shuffle,
                               std::optional<uint64_t> seed);
/// Returns the boxed comparer of two rows in the column's total order (a type without one stops with the
/// Series layer's refusal).
std::unique_ptr<RowComparer> column_into_total_ord_inner(const Column& column);

/// Returns one row per group: the number of distinct values of the group.
Result<Column> column_agg_n_unique(const Column& column, const GroupIndex& groups);
/// Returns one row per group: the quantile `q` of the group's values under `rule`.
Result<Column> column_agg_quantile(const Column& column, const GroupIndex& groups, double q, QuantileRule rule);

/// Gathers rows by chunk-row ids of the column's full Series (see `gather_by_chunk_ids`).
Column column_gather_by_chunk_ids(const Column& column, std::span<const ChunkRowId> ids, Sortedness ids_order);
/// Gathers rows by optional chunk-row ids (`kNullChunkRowId` gives a null row).
Column column_gather_by_optional_chunk_ids(const Column& column, std::span<const ChunkRowId> ids);
/// The names the reductions and joins use for the two gathers by chunk ids.
inline Column column_take_chunked_unchecked(const Column& column, std::span<const ChunkRowId> ids,
                                            Sortedness ids_order) {
  return column_gather_by_chunk_ids(column, ids, ids_order);
}
inline Column column_take_opt_chunked_unchecked(const Column& column, std::span<const ChunkRowId> ids) {
  return column_gather_by_optional_chunk_ids(column, ids);
}

/// The values of a column in row order as AnyValues. The iterator holds the column's full Series, so the
/// values it yields (which may borrow from the chunks) stay valid while the iterator lives. One thread at a
/// time.
class ColumnValueIter {
 public:
  explicit ColumnValueIter(Series series);

  /// Returns the next value, or none after the last row.
  std::optional<AnyValue> next();
  /// Returns the number of values not yet returned.
  size_t remaining() const { return remaining_; }

 private:
  Series series_;
  size_t chunk_ = 0;
  size_t row_in_chunk_ = 0;
  size_t remaining_ = 0;
  // The Series of the current chunk, so each value is read without searching the chunk list.
  std::optional<Series> current_;
};

/// Returns an iterator over the column's values.
ColumnValueIter column_value_iter(const Column& column);

}  // namespace vexil
