/// Equality of List columns: eq, neq, eq_missing and neq_missing (lists have no order).
#pragma once

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/comparison/comparison.h"

namespace vexil {

/// Compares two List columns row by row under `op` (Equal, NotEqual, NullAwareEqual or NullAwareNotEqual;
/// any other panics). A one-row operand (the right one tested first) is read once as a list value and
/// compared with every row of the other, whose name the result takes; a null value gives all nulls (named
/// "") for eq / neq and the other's null mask for the missing-aware pair. Otherwise the columns must be of
/// equal length and the result is named "".
BooleanColumn compare_list_columns(const ChunkedColumn<ListType>& left, const ChunkedColumn<ListType>& right,
                                   CompareOp op);

}  // namespace vexil
