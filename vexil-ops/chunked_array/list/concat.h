/// Row-wise concatenation of List columns with further columns, and the preparation of its operands.
#pragma once

#include <cstddef>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"

namespace vexil::ops {

/// Brings every operand, in place and in order, to `list_type` (List(`inner`)): a non-List operand is cast
/// to `inner` (its error returned) and packed into one-element lists; an operand of another type is cast to
/// `list_type`, a failure giving SchemaMismatch "cannot concat `{}` into a list of `{}`: {}". An operand of
/// another length than `length` fails with ShapeMismatch "series length {} does not match expected length of
/// {}" unless it has one row; with `broadcast` such an operand is repeated to `length`. The first failure
/// ends the work; operands before it keep their conversions.
Status prepare_concat_operands(std::vector<Column>& operands, const DataType& inner, const DataType& list_type,
                               size_t length, bool broadcast);

/// Returns row i of `left` followed by row i of each of `others` (a List column's list, or a plain column's
/// value as a one-element list; a column of one row serves every row), all in the supertype of the inner
/// types, named like `left`. A null in any part of a row gives a null row. Errors: the supertype's, the
/// casts', and those of `prepare_concat_operands`.
Result<ListColumn> list_concat(const ListColumn& left, std::vector<Column> others);

}  // namespace vexil::ops
