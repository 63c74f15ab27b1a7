/// Column operations over the three forms: casts, slicing, gathers, filters, uniqueness, flags, element access,
/// growth and reductions.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_reduce.h"
#include "vexil-core/frame/column/column_views.h"

namespace vexil {

// ---- Casts (the form is kept) ----------------------------------------------------------------------------

Result<Column> column_cast_with_options(const Column& column, const DataType& dtype, CastMode mode);
Result<Column> column_cast(const Column& column, const DataType& dtype);
Result<Column> column_strict_cast(const Column& column, const DataType& dtype);

// ---- Slicing ---------------------------------------------------------------------------------------------

/// Returns rows [offset, offset + length) (negative offsets count from the end; bounds clamped). A Scalar
/// column is resized without building rows.
Column column_slice(const Column& column, int64_t offset, uint64_t length);
Column column_head(const Column& column, std::optional<uint64_t> n = std::nullopt);
Column column_tail(const Column& column, std::optional<uint64_t> n = std::nullopt);
std::pair<Column, Column> column_split_at(const Column& column, int64_t offset);

// ---- Gathers ---------------------------------------------------------------------------------------------

/// Gathers rows by a UInt32 index column (a null index gives a null row); positions are not checked.
Column column_take(const Column& column, const IdxColumn& indices);
/// Checks every non-null index against the length (OutOfBounds "gather indices are out of bounds") first.
Result<Column> column_take_checked(const Column& column, const IdxColumn& indices);
/// Gathers rows by positions that the caller guarantees are below the length.
Column column_take_slice_unchecked(const Column& column, std::span<const uint32_t> positions);
/// Returns every n-th row from `offset` (n at least 1).
Column column_gather_every(const Column& column, size_t n, size_t offset);

// ---- Filters, structure ----------------------------------------------------------------------------------

/// Keeps rows where `mask` is true and valid; a one-row mask applies to every row. Any other mask length than
/// the column's fails with ShapeMismatch "filter's length: {} differs from that of the series: {}".
Result<Column> column_filter(const Column& column, const BooleanColumn& mask);
/// Returns the column with no rows (same name and DataType).
Column column_clear(const Column& column);
Column column_rechunk(const Column& column);
Column column_reverse(const Column& column);
Result<Column> column_unique(const Column& column);
Result<Column> column_unique_stable(const Column& column);
Result<IdxColumn> column_arg_unique(const Column& column);
/// Counts distinct values; a Partitioned column counts those of its non-empty partitions.
Result<size_t> column_n_unique(const Column& column);

/// Whether an index Column certainly holds no negative value (`index_surely_non_negative` of its
/// Series; a Partitioned or Scalar column is materialised first).
bool column_index_surely_non_negative(const Column& column);
Result<Column> column_drop_nulls(const Column& column);
/// The null tests of a Column, named like it; a Scalar column answers from its value without building rows.
BooleanColumn column_is_null(const Column& column);
BooleanColumn column_is_not_null(const Column& column);

// ---- Flags, access, growth -------------------------------------------------------------------------------

Sortedness column_is_sorted_flag(const Column& column);
void column_set_sorted_flag(Column& column, Sortedness s);
/// Returns row `index`, or OutOfBounds "index {} is out of bounds for sequence of length {}".
Result<AnyValue> column_get(const Column& column, size_t index);
/// Returns row 0 (the OutOfBounds of `column_get` for an empty column).
inline Result<AnyValue> column_first_value(const Column& column) { return column_get(column, 0); }
/// Returns the column followed by `n` copies of `value`.
Result<Column> column_extend_constant(const Column& column, const AnyValue& value, size_t n);
/// Appends `other`'s rows; `column` becomes a Series column first (and stays one on error).
Status column_append(Column& column, const Column& other);
Status column_append_owned(Column& column, Column other);

/// Casts a numeric Column to the smallest type of its kind that holds its values: floats to Float32 unless
/// a finite value lies outside the Float32 range; unsigned integers to UInt32 when the maximum fits;
/// signed integers to Int8, Int16 or Int32 by their bounds (an all-null column counts as 0). Other types,
/// and values that fit nothing smaller, come back unchanged. A reduction's or cast's error is returned.
Result<Column> column_shrink_dtype(const Column& column);

// ---- Reductions ------------------------------------------------------------------------------------------

/// Min and max of a Partitioned column look only at its non-empty partitions; of a Scalar column at one value.
Result<Scalar> column_max_reduce(const Column& column);
Result<Scalar> column_min_reduce(const Column& column);
/// Std and variance of a Scalar column: 0 when its value is not null and its length exceeds ddof, else null.
Result<Scalar> column_std_reduce(const Column& column, uint8_t ddof);
Result<Scalar> column_var_reduce(const Column& column, uint8_t ddof);

}  // namespace vexil
