/// The element-wise comparison of two Series: the one comparison entry of the engine.
#pragma once

#include "vexil-core/chunked_array/comparison/comparison.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// Refuses type pairs that cannot be compared, in either order: a String against a numeric type (or an Unknown
/// of kind Int or Float) is ComputeError "cannot compare string with numeric type ({})" naming the numeric
/// side's type; a Categorical or Enum against anything but Categorical, Enum, String or an Unknown of kind Str
/// is ComputeError "cannot compare categorical with {}" naming the other side's type.
Status check_comparison_types(const DataType& left, const DataType& right);

/// Compares two Series row by row and returns a Boolean column named after the left operand. A side of length
/// 1 is compared with every row of the other. Steps, the first failure ending it: the type check above; the
/// lengths (equal, or one of them 1; ShapeMismatch otherwise); coercion of both to their supertype
/// (SchemaMismatch naming both operands when it fails); reduction to the physical type; the typed comparison
/// of that type. Two Null operands answer from their lengths. A Categorical or Enum operand is compared by the
/// categorical comparisons (on the left, the operator mirrored when swapped). List operands are refused with
/// an InvalidOperation until their comparisons exist; BinaryOffset has no comparison.
Result<BooleanColumn> series_compare(const Series& left, const Series& right, CompareOp op);

// The eight comparisons by name.
inline Result<BooleanColumn> series_equal(const Series& l, const Series& r) {
  return series_compare(l, r, CompareOp::Equal);
}
inline Result<BooleanColumn> series_equal_missing(const Series& l, const Series& r) {
  return series_compare(l, r, CompareOp::NullAwareEqual);
}
inline Result<BooleanColumn> series_not_equal(const Series& l, const Series& r) {
  return series_compare(l, r, CompareOp::NotEqual);
}
inline Result<BooleanColumn> series_not_equal_missing(const Series& l, const Series& r) {
  return series_compare(l, r, CompareOp::NullAwareNotEqual);
}
inline Result<BooleanColumn> series_gt(const Series& l, const Series& r) {
  return series_compare(l, r, CompareOp::Greater);
}
inline Result<BooleanColumn> series_gt_eq(const Series& l, const Series& r) {
  return series_compare(l, r, CompareOp::GreaterEqual);
}
inline Result<BooleanColumn> series_lt(const Series& l, const Series& r) { return series_compare(l, r, CompareOp::Less); }
inline Result<BooleanColumn> series_lt_eq(const Series& l, const Series& r) {
  return series_compare(l, r, CompareOp::LessEqual);
}

}  // namespace vexil
