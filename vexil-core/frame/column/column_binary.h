/// Binary operations of two Columns (arithmetic and bitwise) with their shape rules, over the Series
/// operations.
#pragma once

#include <cstdint>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/bitwise.h"
#include "vexil-error/result.h"

namespace vexil {

/// The arithmetic operations of two Columns.
enum class ArithKind : uint8_t { Add, Subtract, Multiply, Divide, Remainder };

/// The arithmetic of two Columns: the output length is the other one when a side has length 1, the common
/// length when equal, else InvalidOperation "cannot do a binary operation on columns of different lengths:
/// got {} and {}". Two Scalar columns give a Scalar column.
Result<Column> column_arith(const Column& left, const Column& right, ArithKind op);

/// The bitwise operations of two Boolean or integer Columns (`series_bitwise`), with the arithmetic shape
/// rules.
Result<Column> column_bitwise(const Column& left, const Column& right, BitOp op);

/// `left >= right` and `left <= right` row by row through the Series comparison (its coercion, length rules
/// and texts). A Series column takes part as it is, a Partitioned column materialised; a Scalar column as its
/// single-value Series against a Series, materialised against a Partitioned column; two Scalar columns
/// compare their values once and repeat the answer to the left column's length.
Result<BooleanColumn> column_gt_eq(const Column& left, const Column& right);
Result<BooleanColumn> column_lt_eq(const Column& left, const Column& right);

}  // namespace vexil
