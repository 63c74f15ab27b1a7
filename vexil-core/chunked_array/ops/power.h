/// Powers and roots of typed columns: the general power with an exponent column (either side
/// broadcast), the power by one exponent, the square and cube roots; and the Series roots.
#pragma once

#include <type_traits>

#include "vexil-compute/arity/power.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// The column tags of `pow` bases, and the exponent tag of each (UInt32 for integers, the base's
/// own for floats).
template <class T>
concept PowBaseTag = NumericTag<T> && compute::PowBase<typename T::Native>;
template <PowBaseTag T>
using PowExponentTag = std::conditional_t<FloatTag<T>, T, UInt32Type>;

/// base^exponent row by row (wrapping for integers); a null on either side gives null. A base of
/// one row is applied to every exponent (the result still named after the base), an exponent of one
/// row to every base; other unequal lengths: InvalidOperation "Cannot apply operation on arrays of
/// different lengths".
template <PowBaseTag T>
Result<ChunkedColumn<T>> chunked_pow(const ChunkedColumn<T>& base,
                                     const ChunkedColumn<PowExponentTag<T>>& exponent);

/// Every value to the power `exponent`; the chunks keep their validity.
template <PowBaseTag T>
ChunkedColumn<T> chunked_pow_by_scalar(const ChunkedColumn<T>& base,
                                       typename PowExponentTag<T>::Native exponent);

/// The IEEE square root and the cube root of every value; the chunks keep their validity.
template <FloatTag T>
ChunkedColumn<T> chunked_sqrt(const ChunkedColumn<T>& column);
template <FloatTag T>
ChunkedColumn<T> chunked_cbrt(const ChunkedColumn<T>& column);

/// The roots of a Series: Float32 stays Float32, any other type is cast to Float64 first
/// (non-strict; the cast's error is returned).
Result<Series> series_sqrt(const Series& s);
Result<Series> series_cbrt(const Series& s);

#define VEXIL_POW_COLUMN_DECLARE(T, EXT)                                                         \
  EXT template Result<ChunkedColumn<T>> chunked_pow<T>(const ChunkedColumn<T>&,                  \
                                                       const ChunkedColumn<PowExponentTag<T>>&); \
  EXT template ChunkedColumn<T> chunked_pow_by_scalar<T>(const ChunkedColumn<T>&,                \
                                                         typename PowExponentTag<T>::Native);
#define VEXIL_FOR_EACH_POW_TAG(X, EXT)                                                        \
  X(Int8Type, EXT)                                                                            \
  X(Int16Type, EXT) X(Int32Type, EXT) X(Int64Type, EXT) X(UInt32Type, EXT) X(UInt64Type, EXT) \
      X(Float32Type, EXT) X(Float64Type, EXT)
VEXIL_FOR_EACH_POW_TAG(VEXIL_POW_COLUMN_DECLARE, extern)
extern template ChunkedColumn<Float32Type> chunked_sqrt<Float32Type>(
    const ChunkedColumn<Float32Type>&);
extern template ChunkedColumn<Float64Type> chunked_sqrt<Float64Type>(
    const ChunkedColumn<Float64Type>&);
extern template ChunkedColumn<Float32Type> chunked_cbrt<Float32Type>(
    const ChunkedColumn<Float32Type>&);
extern template ChunkedColumn<Float64Type> chunked_cbrt<Float64Type>(
    const ChunkedColumn<Float64Type>&);

}  // namespace vexil
