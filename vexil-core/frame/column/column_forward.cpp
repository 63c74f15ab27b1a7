/// Column operations forwarded to the Series layer, and the value iterator over a column's full Series.
#include "vexil-core/frame/column/column_forward.h"

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/series/ops/group_agg.h"
#include "vexil-core/series/ops/select.h"
#include "vexil-error/macros.h"

namespace vexil {

// Each operation here borrows the column's full Series, hands it to one Series-level function and
// wraps what comes back. Compact columns fill their cache on that first read, so later calls on
// the same column reuse it. Fallible operations return the error before any wrapping.
// ColumnValueIter instead walks the full Series chunk by chunk, keeping its own position.
Column column_shift(const Column& column, int64_t periods) {
  return column_from_series(column.materialized_series().shift(periods));
}

Result<Column> column_sort(const Column& column, const SingleSortOptions& options) {
  if (auto s = column.as_scalar()) {
    // Equal values are sorted already; the one value only shows whether the type can be sorted at all.
    VEXIL_TRY(s->single_value_series().sort(options));
    // The sorted one-row Series is dropped and the input is copied through its shared handles, so
    // the result keeps its length and form and the full Series is never built for it.
    return column;
  }
  VEXIL_ASSIGN_OR_RETURN(Series out, column.materialized_series().sort(options));
  return column_from_series(std::move(out));
}

// Both sides enter at full length: a Scalar column of 1000 rows is passed as 1000 rows, not as its
// single value as in column arithmetic.
Result<Column> column_zip_with(const Column& column, const BooleanColumn& mask, const Column& other) {
  VEXIL_ASSIGN_OR_RETURN(Series out, series_zip_with(column.materialized_series(), mask, other.materialized_series()));
  return column_from_series(std::move(out));
}

Result<Column> column_zip_with_same_type(const Column& column, const BooleanColumn& mask, const Column& other) {
  // This calls the type's own implementation directly, which bypasses the coercion step of
  // `series_zip_with`, so the caller must have matched the types already.
  VEXIL_ASSIGN_OR_RETURN(Series out,
                         column.materialized_series().impl().zip_with_same_type(mask, other.materialized_series()));
  return column_from_series(std::move(out));
}

Column column_to_physical(const Column& column) {
  return column_from_series(series_to_physical(column.materialized_series()));
}

Result<Column> column_from_physical_unchecked(const Column& column, const DataType& dtype) {
  VEXIL_ASSIGN_OR_RETURN(Series out, series_from_physical(column.materialized_series(), dtype));
  return column_from_series(std::move(out));
}

Result<Column> column_explode(const Column& column) {
  VEXIL_ASSIGN_OR_RETURN(Series out, series_explode(column.materialized_series()));
  return column_from_series(std::move(out));
}

Result<std::optional<Column>> explode_function(std::span<const Column> inputs) {
  // Inputs after the first are ignored.
  VEXIL_ASSIGN_OR_RETURN(Column out, column_explode(inputs[0]));
  return std::optional<Column>(std::move(out));
}

ListColumn column_as_list_rows(const Column& column) { return series_as_list_rows(column.materialized_series()); }

// The list column is returned directly rather than through `column_from_series`, so its single row
// does not become a Scalar column.
ListColumn column_implode(const Column& column) { return series_implode(column.materialized_series()); }

Result<Column> column_fill_null(const Column& column, const NullFillStrategy& strategy) {
  VEXIL_ASSIGN_OR_RETURN(Series out, series_fill_null(column.materialized_series(), strategy));
  return column_from_series(std::move(out));
}

Result<Column> column_reshape_list(const Column& column, std::span<const ReshapeDimension> dims) {
  VEXIL_ASSIGN_OR_RETURN(Series out, series_reshape_list(column.materialized_series(), dims));
  return column_from_series(std::move(out));
}

Result<Column> column_sample_n(const Column& column, uint64_t n, bool with_replacement, bool shuffle,
                               std::optional<uint64_t> seed) {
  VEXIL_ASSIGN_OR_RETURN(Series out,
                         series_sample_n(column.materialized_series(), n, with_replacement, shuffle, seed));
  return column_from_series(std::move(out));
}

std::unique_ptr<RowComparer> column_into_total_ord_inner(const Column& column) {
  return column.materialized_series().impl().into_total_ord_inner();
}

// The group rows refer to positions in the full Series. With a single group the result has one row
// and therefore comes back as a Scalar column.
Result<Column> column_agg_n_unique(const Column& column, const GroupIndex& groups) {
  VEXIL_ASSIGN_OR_RETURN(Series out, series_agg_n_unique(column.materialized_series(), groups));
  return column_from_series(std::move(out));
}

Result<Column> column_agg_quantile(const Column& column, const GroupIndex& groups, double q, QuantileRule rule) {
  VEXIL_ASSIGN_OR_RETURN(Series out, series_agg_quantile(column.materialized_series(), groups, q, rule));
  return column_from_series(std::move(out));
}

// The ids address chunks of the materialised Series, so they must have been built against that
// same chunk layout.
Column column_gather_by_chunk_ids(const Column& column, std::span<const ChunkRowId> ids, Sortedness ids_order) {
  return column_from_series(gather_by_chunk_ids(column.materialized_series(), ids, ids_order));
}

Column column_gather_by_optional_chunk_ids(const Column& column, std::span<const ChunkRowId> ids) {
  return column_from_series(gather_by_optional_chunk_ids(column.materialized_series(), ids));
}

// ---- Value iterator ----------------------------------------------------------------------------------------

ColumnValueIter::ColumnValueIter(Series series) : series_(std::move(series)), remaining_(series_.len()) {
  if (series_.n_chunks() == 1) current_ = series_;
}

std::optional<AnyValue> ColumnValueIter::next() {
  if (remaining_ == 0) return std::nullopt;
  // Skip finished and empty chunks; a single-chunk Series is read directly.
  while (!current_ || row_in_chunk_ == current_->len()) {
    if (current_) ++chunk_;
    current_ = series_select_chunk(series_, chunk_);
    row_in_chunk_ = 0;
  }
  --remaining_;
  // The loop has left `row_in_chunk_` below the chunk's length, which the unchecked read relies
  // on.
  return current_->get_value_unchecked(row_in_chunk_++);
}

// The constructor takes its Series by value, so the iterator holds its own handle and does not
// depend on `column` staying alive.
ColumnValueIter column_value_iter(const Column& column) { return ColumnValueIter(column.materialized_series()); }

}  // namespace vexil
