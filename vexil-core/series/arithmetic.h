/// Element-wise arithmetic of Series: two Series (length rule, temporal special cases, List
/// refusal, coercion to a common type, then the left operand's implementation), and a Series scaled
/// by a number.
#pragma once

#include <cstdint>

#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// `left + right` and the other four operations. Lengths must be equal or one of them 1
/// (InvalidOperation "cannot do arithmetic operation on series of different lengths: got {} and
/// {}", left first); a List operand is refused; the operands are cast to their common type (time
/// units unified first) and the left operand's implementation does the work, broadcasting a one-row
/// side. Multiplication hands a temporal left side its right operand unchanged, runs a numeric *
/// Duration on the Duration side (the result named after the left operand) and refuses a Date,
/// Datetime or Time right side ("mul operation not supported for dtypes `{}` and `{}`"); division
/// hands a Duration left side its right operand unchanged and refuses every other temporal operand
/// ("div operation not supported for dtypes `{}` and `{}`").
Result<Series> series_add(const Series& left, const Series& right);
Result<Series> series_sub(const Series& left, const Series& right);
Result<Series> series_mul(const Series& left, const Series& right);
Result<Series> series_div(const Series& left, const Series& right);
Result<Series> series_rem(const Series& left, const Series& right);

/// The same operations taking both operands: equal results, the operands released afterwards.
Result<Series> series_add_owned(Series left, Series right);
Result<Series> series_sub_owned(Series left, Series right);
Result<Series> series_mul_owned(Series left, Series right);

/// A Series of a numeric physical type (temporal types through their physical form, the logical
/// type given back afterwards; Categorical codes stay UInt32) multiplied by an integer, wrapping. A
/// factor the element type cannot hold is ComputeError "called `Option::unwrap()` on a `None`
/// value"; a type without numbers InvalidOperation "not implemented for {}" (the physical type's
/// debug text).
Result<Series> series_mul_scalar(const Series& s, int64_t factor);
inline Result<Series> series_mul_scalar_i64(const Series& s, int64_t factor) {
  return series_mul_scalar(s, factor);
}
inline Result<Series> series_mul_scalar_i32(const Series& s, int32_t factor) {
  return series_mul_scalar(s, factor);
}

/// A new Series of the same name and DataType holding every value plus `n` (integers wrapping, floats as
/// IEEE, nulls kept), one chunk per input chunk; the input is left unchanged. Taken on the physical form
/// as `series_mul_scalar` (temporal types given back; Categorical and Enum codes stay UInt32), with its
/// errors: `n` must fit the element type (Float32 takes the nearest value).
Result<Series> series_add_scalar(const Series& s, uint32_t n);

/// The same Series divided by an integer, integers rounded toward zero (-7 / 2 = -3); a divisor of
/// 0 makes every row null, floats divide as IEEE.
Result<Series> series_div_scalar_i32(const Series& s, int32_t divisor);

/// The same Series divided by an integer, signed integers rounded toward negative infinity (-7 / 2
/// = -4).
Result<Series> series_div_scalar(const Series& s, int64_t divisor);

}  // namespace vexil
