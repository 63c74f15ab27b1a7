/// Binary operations of two Columns (arithmetic and bitwise) with their shape rules, over the Series
/// operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/series/bitwise.h"
#include "vexil-error/result.h"

namespace vexil {

/// The arithmetic operations of two Columns.
enum class ArithKind : uint8_t { Add, Subtract, Multiply, Divide, Remainder };

/// The output length of a binary Column operation: the other length when a side has length 1, the
/// common length when equal, else InvalidOperation "cannot do a binary operation on columns of
/// different lengths: got {} and {}" (left, then right).
Result<size_t> check_column_binary_lengths(const Column& left, const Column& right);
/// The same rule under the name the list and series operations use.
inline Result<size_t> check_column_op_lengths(const Column& left, const Column& right) {
  return check_column_binary_lengths(left, right);
}

/// The arithmetic of two Columns (borrowed) through `series_add` .. `series_rem`, after
/// `check_column_binary_lengths`. A Scalar column takes part as its one-value Series (the Series
/// operation broadcasts it), except next to a Partitioned column, where both are materialised; two
/// Scalar columns combine their values once and give a Scalar column of the output length.
Result<Column> column_arith(const Column& left, const Column& right, ArithKind op);
inline Result<Column> column_add(const Column& left, const Column& right) {
  return column_arith(left, right, ArithKind::Add);
}
inline Result<Column> column_sub(const Column& left, const Column& right) {
  return column_arith(left, right, ArithKind::Subtract);
}
inline Result<Column> column_mul(const Column& left, const Column& right) {
  return column_arith(left, right, ArithKind::Multiply);
}
inline Result<Column> column_div(const Column& left, const Column& right) {
  return column_arith(left, right, ArithKind::Divide);
}
inline Result<Column> column_rem(const Column& left, const Column& right) {
  return column_arith(left, right, ArithKind::Remainder);
}

/// The owned forms: two Series columns go to `series_add_owned` (sub, mul) before any Column length
/// check, so a length error carries the Series text; other pairs as the borrowed forms. Both
/// operands are consumed.
Result<Column> column_add(Column&& left, Column&& right);
Result<Column> column_sub(Column&& left, Column&& right);
Result<Column> column_mul(Column&& left, Column&& right);

/// The float value tests of a Column (`series_is_nan` ...): a Partitioned column materialised; a
/// Scalar column tested once on its value and the answer repeated to its length, flagged ascending.
Result<BooleanColumn> column_is_nan(const Column& column);
Result<BooleanColumn> column_is_not_nan(const Column& column);
Result<BooleanColumn> column_is_finite(const Column& column);
Result<BooleanColumn> column_is_infinite(const Column& column);

/// A Column multiplied by an integer (`series_mul_scalar`); a Scalar column stays Scalar of its
/// length. A factor the element type cannot hold is the Series multiplication's error.
Result<Column> column_mul_scalar(Column column, int64_t factor);
Result<Column> column_mul_scalar(Column column, uint64_t factor);
inline Result<Column> column_mul_scalar(Column column, int32_t factor) {
  return column_mul_scalar(std::move(column), int64_t(factor));
}

/// Widens a Column to a Scalar column of `n` rows holding its row 0 (null of its type when it is
/// empty), with its name and type; a Scalar column is resized.
Column column_new_from_index(const Column& column, size_t n);

/// The bitwise operations of two Boolean or integer Columns (`series_bitwise`), with the arithmetic shape
/// rules.
Result<Column> column_bitwise(const Column& left, const Column& right, BitOp op);

/// `left >= right` and `left <= right` row by row through the Series comparison (its coercion, length rules
/// and texts). A Series column takes part as it is, a Partitioned column materialised; a Scalar column as its
/// single-value Series against a Series, materialised against a Partitioned column; two Scalar columns
/// compare their values once and repeat the answer to the left column's length.
Result<BooleanColumn> column_gt_eq(const Column& left, const Column& right);
Result<BooleanColumn> column_lt_eq(const Column& left, const Column& right);
/// `left > right` and `left < right`, with the same operand rules.
Result<BooleanColumn> column_gt(const Column& left, const Column& right);
Result<BooleanColumn> column_lt(const Column& left, const Column& right);

/// The row-wise minimum and maximum of two equally long columns of one numeric element type (Int32,
/// Int64, UInt32, UInt64, Float32, Float64), named after `left`, one chunk per aligned chunk pair. A
/// null on one side gives the other side's value; a row is null only when both are. NaN never wins:
/// a row is NaN only when both values are; ties keep the left value. Unequal lengths panic.
template <NumericTag T>
ChunkedColumn<T> pairwise_min(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right);
template <NumericTag T>
ChunkedColumn<T> pairwise_max(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right);

}  // namespace vexil
