/// Column-level operator kernels used by the binary expression: comparisons, arithmetic, bitwise and list
/// services with their shape rules. The comparison, bitwise and list kernels arrive with later work and fail
/// with a "not built yet" InvalidOperation until then.
#pragma once

#include <cstdint>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-error/result.h"

namespace vexil::expr {

/// The element-wise comparisons of two Series.
enum class CompareOp : uint8_t {
  Equal, NullAwareEqual, NotEqual, NullAwareNotEqual, Less, LessEqual, Greater, GreaterEqual,
};

/// Compares two Series element-wise after type coercion; a side of length 1 is broadcast.
Result<BooleanColumn> series_compare(const Series& left, const Series& right, CompareOp op);

/// The arithmetic of two Columns: the output length is the other one when a side has length 1, the common
/// length when equal, else InvalidOperation "cannot do a binary operation on columns of different lengths:
/// got {} and {}". Two Scalar columns give a Scalar column.
enum class ArithKind : uint8_t { Add, Subtract, Multiply, Divide, Remainder };
Result<Column> column_arith(const Column& left, const Column& right, ArithKind op);

/// The bitwise operations of two Boolean or integer Columns, with the arithmetic shape rules.
enum class BitOp : uint8_t { And, Or, Xor };
Result<Column> column_bitwise(const Column& left, const Column& right, BitOp op);

/// Returns a List column's inner values, one row each (an empty or missing list gives one null row); other
/// types come back unchanged.
Result<Column> column_explode(const Column& column);
/// Returns one list per group holding the group's values, in group order.
Result<Column> column_group_list(const Column& column, const GroupIndex& groups);
/// Returns the column cut into `rows` lists of equal width, in order.
Result<Column> column_reshape_list(const Column& column, size_t rows);
/// Returns the list lengths of a List column, in row order (a missing list counts 0).
Result<std::vector<uint32_t>> column_list_lengths(const Column& column);

}  // namespace vexil::expr
