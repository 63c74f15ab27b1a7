/// Per-list minimum and maximum of List columns.
#pragma once

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil::ops {

/// Returns the smallest element of every list, null for a null, empty or all-null list, named like the
/// column. Without nulls in any chunk's child, numeric inner types run one offsets kernel per chunk (one
/// output chunk each; floats pass over NaN unless the list holds only NaN). Otherwise every row is reduced
/// as a Series: Boolean rows by AND, the six Series number types by the column minimum, other types by the
/// Series `min` (whose error is returned). UInt8, UInt16 and Int128 results have no Series form:
/// InvalidOperation "not implemented for dtype {}".
Result<Series> list_column_min(const ChunkedColumn<ListType>& column);
/// Returns the largest element of every list, by the rules of `list_column_min`.
Result<Series> list_column_max(const ChunkedColumn<ListType>& column);

/// Returns the AND of every list's non-null elements (null for a null, empty or all-null list) as one chunk.
BooleanColumn list_boolean_min(const ChunkedColumn<ListType>& column);
/// Returns the OR of every list's non-null elements, by the rules of `list_boolean_min`.
BooleanColumn list_boolean_max(const ChunkedColumn<ListType>& column);

}  // namespace vexil::ops
