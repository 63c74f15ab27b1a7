/// Row operations of List columns behind the list functions: lengths, element access, slices, shifts,
/// sorts, reversal, joining of string lists and row-wise concatenation.
#pragma once

#include <cstdint>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil::ops {

/// Returns the number of elements of every list (nulls counted) as one UInt32 chunk; null lists are null.
IdxColumn list_length(const ChunkedColumn<ListType>& list);

/// Returns element `index` of every list (negative counts from the end) as a Series of the inner type named
/// like the list. A null list gives null; a list without that element gives null when `null_on_oob`, else
/// the call fails with ComputeError "get index is out of bounds".
Result<Series> list_get_at(const ChunkedColumn<ListType>& list, int64_t index, bool null_on_oob);
/// Returns element `index[i]` of list i, by the rules of `list_get_at`; a null index gives null. `index`
/// must have the list's length (panic).
Result<Series> list_get_each(const ChunkedColumn<ListType>& list, const Int64Column& index, bool null_on_oob);

/// Returns every list sliced by `offset` (negative counts from the end) and `length` (cut at the end).
ChunkedColumn<ListType> list_slice(const ChunkedColumn<ListType>& list, int64_t offset, uint64_t length);
/// Returns list i sliced by `offset[i]` and `length[i]`, either of which may be one value for every row (an
/// absent column); a null offset or length gives a null list, a negative length means "to the end". The
/// per-row columns must have the list's length (panic).
ChunkedColumn<ListType> list_slice_each(const ChunkedColumn<ListType>& list, std::optional<int64_t> offset,
                                        const Int64Column* offsets, std::optional<uint64_t> length,
                                        const Int64Column* lengths);
/// Returns every list shifted by its period (the Series `shift`). `periods` is cast to Int64 (its error is
/// returned); one row serves every list (a null gives all-null lists), else the periods pair with the rows
/// and a null period gives a null list; the result has the shorter side's length.
Result<ChunkedColumn<ListType>> list_shift(const ChunkedColumn<ListType>& list, const Column& periods);
/// Returns every list sorted with `options`; the sort's error is returned.
Result<ChunkedColumn<ListType>> list_sort(const ChunkedColumn<ListType>& list, const SingleSortOptions& options);
/// Returns every present list gathered at all of `positions`, in their order; a position outside a list fails
/// with OutOfBounds "gather indices are out of bounds" (a null position gives a null value); a null list stays
/// null.
Result<ChunkedColumn<ListType>> list_column_take_all(const ChunkedColumn<ListType>& list, const IdxColumn& positions);
/// Returns every list reversed.
ChunkedColumn<ListType> list_reverse(const ChunkedColumn<ListType>& list);

/// Returns every present String list joined by `separator` (one value, or one per row: the result then has
/// the shorter length); a null list or separator gives null, a list holding a null gives null unless
/// `ignore_nulls`. Another inner type: InvalidOperation "`lst.join` operation not supported for dtype `{}`
/// (expected: String)".
Result<StringColumn> list_join(const ChunkedColumn<ListType>& list, const StringColumn& separator,
                               bool ignore_nulls);

/// Returns the distinct values of every list.
Result<ChunkedColumn<ListType>> list_unique(const ChunkedColumn<ListType>& list);
/// Returns the distinct values of every list in first-occurrence order.
Result<ChunkedColumn<ListType>> list_unique_stable(const ChunkedColumn<ListType>& list);
/// Returns the number of distinct values of every list.
Result<IdxColumn> list_n_unique(const ChunkedColumn<ListType>& list);
/// Returns the position of every list's smallest value (null for a null list or one without a non-null value).
Result<IdxColumn> list_arg_min(const ChunkedColumn<ListType>& list);
/// Returns the position of every list's largest value (null for a null list or one without a non-null value).
Result<IdxColumn> list_arg_max(const ChunkedColumn<ListType>& list);

}  // namespace vexil::ops
