/// Powers and roots of primitive arrays: the wrapping integer power, the float powers, and the
/// chunk kernels of a power with an exponent per row or one exponent, and of the square and cube
/// roots.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-compute/arity/float_class.h"

namespace vexil::compute {

/// The base types of `pow`, and the exponent type each takes: UInt32 for integers, the base's own
/// for floats.
template <class T>
concept PowBase = std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> ||
    std::is_same_v<T, int32_t> || std::is_same_v<T, int64_t> || std::is_same_v<T, uint32_t> ||
    std::is_same_v<T, uint64_t> || FloatNative<T>;
template <PowBase B>
using PowExponent = std::conditional_t<std::is_floating_point_v<B>, B, uint32_t>;

/// b^e modulo 2^w (w the width of B) by square-and-multiply; e = 0 gives 1, also for b = 0.
template <class B>
requires std::is_integral_v<B>
constexpr B wrapping_pow(B b, uint32_t e) {
  // The products run in an unsigned type at least as wide as `unsigned`: a narrower one would be
  // promoted to a signed `int`, whose overflow is undefined. Only the low w bits are kept.
  using U = std::common_type_t<std::make_unsigned_t<B>, unsigned>;
  U base = U(std::make_unsigned_t<B>(b)), acc = 1;
  if (e == 0) return B(1);
  for (;;) {
    if (e & 1u) acc *= base;
    if (e == 1) return B(std::make_unsigned_t<B>(acc));
    e >>= 1;
    base *= base;
  }
}

/// The element power: wrapping for integers, the C library's double `pow` for Float64, and for
/// Float32 the double power of the widened operands rounded once.
template <PowBase B>
B pow_element(B b, PowExponent<B> e) {
  if constexpr (std::is_same_v<B, double>) {
    return std::pow(b, e);
  } else if constexpr (std::is_same_v<B, float>) {
    return float(std::pow(double(b), double(e)));
  } else {
    return wrapping_pow(b, e);
  }
}

// The general path's kernels: a row is valid when both its base and its exponent are; a null row
// holds 0.
/// Pairs of equal-length chunks.
template <PowBase B>
arrow::PrimitiveArray<B> pow_chunk_zip(const arrow::PrimitiveArray<B>& base,
                                       const arrow::PrimitiveArray<PowExponent<B>>& exponent);
/// One present base against a chunk of exponents.
template <PowBase B>
arrow::PrimitiveArray<B> pow_chunk_scalar_base(
    B base, const arrow::PrimitiveArray<PowExponent<B>>& exponent);
/// A chunk of bases against one present exponent.
template <PowBase B>
arrow::PrimitiveArray<B> pow_chunk_scalar_exponent(const arrow::PrimitiveArray<B>& base,
                                                   PowExponent<B> exponent);

// The value loops: every slot mapped (nulls too), the chunk's validity shared.
/// Each value to the power `exponent`.
template <PowBase B>
arrow::PrimitiveArray<B> pow_values_by_scalar(const arrow::PrimitiveArray<B>& base,
                                              PowExponent<B> exponent);
/// The correctly rounded IEEE square root (sqrt(-inf) and sqrt(-1) are NaN, sqrt(-0.0) is -0.0).
template <FloatNative T>
arrow::PrimitiveArray<T> sqrt_values(const arrow::PrimitiveArray<T>& values);
/// The C library's cube root in the value's own precision.
template <FloatNative T>
arrow::PrimitiveArray<T> cbrt_values(const arrow::PrimitiveArray<T>& values);

#define VEXIL_POW_DECLARE(B, EXT)                                                                \
  EXT template arrow::PrimitiveArray<B> pow_chunk_zip<B>(                                        \
      const arrow::PrimitiveArray<B>&, const arrow::PrimitiveArray<PowExponent<B>>&);            \
  EXT template arrow::PrimitiveArray<B> pow_chunk_scalar_base<B>(                                \
      B, const arrow::PrimitiveArray<PowExponent<B>>&);                                          \
  EXT template arrow::PrimitiveArray<B> pow_chunk_scalar_exponent<B>(                            \
      const arrow::PrimitiveArray<B>&, PowExponent<B>);                                          \
  EXT template arrow::PrimitiveArray<B> pow_values_by_scalar<B>(const arrow::PrimitiveArray<B>&, \
                                                                PowExponent<B>);
#define VEXIL_ROOT_DECLARE(T, EXT)                                                       \
  EXT template arrow::PrimitiveArray<T> sqrt_values<T>(const arrow::PrimitiveArray<T>&); \
  EXT template arrow::PrimitiveArray<T> cbrt_values<T>(const arrow::PrimitiveArray<T>&);
#define VEXIL_FOR_EACH_POW_BASE(X, EXT)                                                           \
  X(int8_t, EXT)                                                                                  \
  X(int16_t, EXT) X(int32_t, EXT) X(int64_t, EXT) X(uint32_t, EXT) X(uint64_t, EXT) X(float, EXT) \
      X(double, EXT)

VEXIL_FOR_EACH_POW_BASE(VEXIL_POW_DECLARE, extern)
VEXIL_ROOT_DECLARE(float, extern)
VEXIL_ROOT_DECLARE(double, extern)

}  // namespace vexil::compute
