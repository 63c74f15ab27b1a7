/// Element-wise arithmetic and bitwise operations of primitive arrays: array with array, array with a
/// scalar on either side, and negation. Every operation consumes its array operands, so a values buffer
/// with no other holder is rewritten in place.
///
/// Division is floor division for signed integers, plain for unsigned and IEEE for floats; modulo is the
/// floor modulo throughout. An integer divisor of 0 gives a null row (a scalar 0 gives an all-null array),
/// never a trap; MIN / -1 wraps to MIN and MIN mod -1 is 0. Float results are single IEEE steps without
/// fused multiply-add, so a scalar divisor gives the same bits as an array holding that value.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/primitive/primitive.h"

namespace vexil::compute {

template <class T>
concept ArithNative = std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, int64_t> || std::is_same_v<T, uint32_t> || std::is_same_v<T, uint64_t> ||
                      std::is_same_v<T, float> || std::is_same_v<T, double>;
template <class T>
concept BitwiseNative = ArithNative<T> && std::is_integral_v<T>;

template <class T>
using PArray = arrow::PrimitiveArray<T>;

// Array with array (equal lengths: a broken invariant otherwise). Validity: the AND of both; the integer
// division and modulo also clear rows whose divisor is 0.
template <ArithNative T> PArray<T> add_arrays(PArray<T> lhs, PArray<T> rhs);
template <ArithNative T> PArray<T> subtract_arrays(PArray<T> lhs, PArray<T> rhs);
template <ArithNative T> PArray<T> mul_arrays(PArray<T> lhs, PArray<T> rhs);
template <ArithNative T> PArray<T> div_arrays(PArray<T> lhs, PArray<T> rhs);
template <ArithNative T> PArray<T> mod_arrays(PArray<T> lhs, PArray<T> rhs);

// Array with a scalar on the right. Special scalars short-cut: x + 0 (floats), x * 1, x / 1 return the
// input; x * 0 and x mod +-1 fill zeros; x / 0 and x mod 0 (integers) give an all-null array; a power of
// two multiplies by a shift; division by any other integer uses a prepared divisor.
template <ArithNative T> PArray<T> add_scalar(PArray<T> lhs, T s);
template <ArithNative T> PArray<T> sub_scalar(PArray<T> lhs, T s);
template <ArithNative T> PArray<T> mul_scalar(PArray<T> lhs, T s);
template <ArithNative T> PArray<T> div_scalar(PArray<T> lhs, T s);
/// x / s rounded toward zero (trunc(x / s) for floats).
template <ArithNative T> PArray<T> trunc_div_scalar(PArray<T> lhs, T s);
template <ArithNative T> PArray<T> mod_scalar(PArray<T> lhs, T s);

// A scalar on the left: s - x, s / x, s mod x. The integer forms clear rows where x is 0.
template <ArithNative T> PArray<T> sub_scalar_lhs(T s, PArray<T> rhs);
template <ArithNative T> PArray<T> div_scalar_lhs(T s, PArray<T> rhs);
template <ArithNative T> PArray<T> mod_scalar_lhs(T s, PArray<T> rhs);

/// -x: wrapping for integers (MIN stays MIN), the sign bit flipped for floats.
template <ArithNative T> PArray<T> neg_array(PArray<T> array);

// Bitwise and, or, xor of integers, pairwise or with a scalar (either side: the operations commute).
template <BitwiseNative T> PArray<T> bitand_arrays(PArray<T> lhs, PArray<T> rhs);
template <BitwiseNative T> PArray<T> bitor_arrays(PArray<T> lhs, PArray<T> rhs);
template <BitwiseNative T> PArray<T> bitxor_arrays(PArray<T> lhs, PArray<T> rhs);
template <BitwiseNative T> PArray<T> bitand_scalar(PArray<T> lhs, T s);
template <BitwiseNative T> PArray<T> bitor_scalar(PArray<T> lhs, T s);
template <BitwiseNative T> PArray<T> bitxor_scalar(PArray<T> lhs, T s);

#define VEXIL_ARITH_DECLARE(T, EXT)                                                                    \
  EXT template PArray<T> add_arrays<T>(PArray<T>, PArray<T>);                                         \
  EXT template PArray<T> subtract_arrays<T>(PArray<T>, PArray<T>);                                    \
  EXT template PArray<T> mul_arrays<T>(PArray<T>, PArray<T>);                                         \
  EXT template PArray<T> div_arrays<T>(PArray<T>, PArray<T>);                                         \
  EXT template PArray<T> mod_arrays<T>(PArray<T>, PArray<T>);                                         \
  EXT template PArray<T> add_scalar<T>(PArray<T>, T);                                                 \
  EXT template PArray<T> sub_scalar<T>(PArray<T>, T);                                                 \
  EXT template PArray<T> mul_scalar<T>(PArray<T>, T);                                                 \
  EXT template PArray<T> div_scalar<T>(PArray<T>, T);                                                 \
  EXT template PArray<T> trunc_div_scalar<T>(PArray<T>, T);                                           \
  EXT template PArray<T> mod_scalar<T>(PArray<T>, T);                                                 \
  EXT template PArray<T> sub_scalar_lhs<T>(T, PArray<T>);                                             \
  EXT template PArray<T> div_scalar_lhs<T>(T, PArray<T>);                                             \
  EXT template PArray<T> mod_scalar_lhs<T>(T, PArray<T>);                                             \
  EXT template PArray<T> neg_array<T>(PArray<T>);
#define VEXIL_BITWISE_DECLARE(T, EXT)                                                                  \
  EXT template PArray<T> bitand_arrays<T>(PArray<T>, PArray<T>);                                      \
  EXT template PArray<T> bitor_arrays<T>(PArray<T>, PArray<T>);                                       \
  EXT template PArray<T> bitxor_arrays<T>(PArray<T>, PArray<T>);                                      \
  EXT template PArray<T> bitand_scalar<T>(PArray<T>, T);                                              \
  EXT template PArray<T> bitor_scalar<T>(PArray<T>, T);                                               \
  EXT template PArray<T> bitxor_scalar<T>(PArray<T>, T);
/// The element types of the arithmetic kernels, and the integer ones of the bitwise kernels.
#define VEXIL_FOR_EACH_ARITH_NATIVE(X, EXT) \
  X(int8_t, EXT) X(int16_t, EXT) X(int32_t, EXT) X(int64_t, EXT) X(uint32_t, EXT) X(uint64_t, EXT) X(float, EXT) X(double, EXT)
#define VEXIL_FOR_EACH_BITWISE_NATIVE(X, EXT) \
  X(int8_t, EXT) X(int16_t, EXT) X(int32_t, EXT) X(int64_t, EXT) X(uint32_t, EXT) X(uint64_t, EXT)

VEXIL_FOR_EACH_ARITH_NATIVE(VEXIL_ARITH_DECLARE, extern)
VEXIL_FOR_EACH_BITWISE_NATIVE(VEXIL_BITWISE_DECLARE, extern)

}  // namespace vexil::compute
