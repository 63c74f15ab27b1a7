/// Helpers of List columns: the inner DataType, the inner values as one Series, and per-row Series.
#pragma once

#include <functional>
#include <optional>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// Returns the inner DataType of a List column; another DataType is a broken invariant (panic).
const DataType& list_inner_dtype(const ChunkedColumn<ListType>& column);
/// Replaces the column's DataType by List(`inner`) without a check.
void chunked_set_list_inner_dtype(ChunkedColumn<ListType>& column, DataType inner);
/// As `chunked_set_list_inner_dtype`; the physical forms of the old and new inner types must be equal (panic).
void chunked_set_list_inner_dtype_checked(ChunkedColumn<ListType>& column, DataType inner);
/// Returns every child value of every chunk (also those sliced offsets do not reach) as one Series named like
/// the column.
Series list_get_inner(const ChunkedColumn<ListType>& column);
/// Applies `f` to the inner values of each chunk; the lists keep their offsets and validity. `f` must keep
/// the number of values.
Result<ChunkedColumn<ListType>> list_apply_to_inner(const ChunkedColumn<ListType>& column,
                                                    const std::function<Result<Series>(const Series&)>& f);
/// Returns the column with its inner values in physical form (Date as Int32, ...); offsets and validity kept. A
/// physical inner type gives the column back unchanged.
ChunkedColumn<ListType> list_to_physical(const ChunkedColumn<ListType>& column);
/// Returns the column of physical inner values read as `target` (its physical form must be the inner type);
/// the conversion's error passes through.
Result<ChunkedColumn<ListType>> list_from_physical(const ChunkedColumn<ListType>& column, const DataType& target);
/// Returns `chunk`'s lists over `values` (offsets and validity shared, the item Field of the values' type);
/// `values` must be as long as the old values.
arrow::ArrayRef rebuild_list_chunk(const arrow::LargeListArray& chunk, arrow::ArrayRef values);
/// Returns a LargeList array in which row i is the one-element list [row i of `values`]: offsets 0, 1, ..., n,
/// the array as child under a nullable "item" Field, no validity of its own.
arrow::LargeListArray wrap_rows_as_lists(arrow::ArrayRef values);
/// Returns the column of `s` with every row packed into a one-element list (a null row gives [null]); name
/// kept, DataType List(`s`'s type), can_fast_explode set.
ListColumn series_as_list_rows(const Series& s);
/// Returns the whole of `s` as one list: a List column of one row named like `s`, can_fast_explode set.
/// A Series without chunks is a broken invariant (panic).
ListColumn series_implode(const Series& s);

/// Returns row `index` as a Series named "" of the inner type, absent for a null list; the caller
/// guarantees index < len().
std::optional<Series> list_row_series(const ChunkedColumn<ListType>& column, size_t index);

}  // namespace vexil
