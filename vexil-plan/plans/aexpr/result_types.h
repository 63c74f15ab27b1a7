/// Result DataTypes of arithmetic, true division and aggregations, decided on DataTypes alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-error/result.h"

namespace vexil::plan {

/// The operator families whose result-type tables differ.
enum class ArithmeticFamily : uint8_t {
  Sub,
  Add,
  Mul,
  /// Div, FloorDiv, Rem, BitAnd, BitOr, BitXor.
  Other,
};

/// Returns the result type of `l op r` for a non-comparison, non-true-division operator. `op_text`
/// is the operator's display text used in messages. `left_is_literal` / `right_is_literal` tell
/// whether each operand expression is a literal node: for same-class operands of Mul and Other, a
/// single literal operand takes the other operand's type. Fails with InvalidOperation for
/// meaningless combinations, or with the supertype error.
Result<DataType> arithmetic_result_dtype(ArithmeticFamily family, std::string_view op_text,
                                         const DataType& l, const DataType& r,
                                         bool left_is_literal, bool right_is_literal);

/// Returns the result type of `l / r` (true division).
Result<DataType> true_division_result_dtype(const DataType& l, const DataType& r);

/// Returns the float type a mean-like reduction of `dtype` yields: integers, Boolean, Float64 and
/// the unresolved Int/Float kinds become Float64, Float32 stays, every other type is kept.
DataType float_result_dtype(const DataType& dtype);

/// Returns the type a sum of `dtype` yields: Boolean -> UInt32, the 8/16-bit integers -> Int64.
DataType sum_result_dtype(const DataType& dtype);

}  // namespace vexil::plan
