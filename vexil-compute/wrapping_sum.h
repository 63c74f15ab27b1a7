/// The sum of the valid values of one primitive array: integers wrap around in their own width, floats go to the
/// fixed-order float summation.
#pragma once

#include <cstddef>
#include <type_traits>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-compute/float_sum.h"

namespace vexil::compute {

/// Element types with a wrapping-sum instance.
template <class T>
concept WrappingSumElement = std::is_same_v<T, int8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                             std::is_same_v<T, int64_t> || std::is_same_v<T, uint8_t> ||
                             std::is_same_v<T, uint16_t> || std::is_same_v<T, uint32_t> ||
                             std::is_same_v<T, uint64_t> || std::is_same_v<T, float> || std::is_same_v<T, double>;

namespace detail {

// Signedness does not change a wrapping sum, so every integer is added as the unsigned type of its width.
template <class T>
using WrapWord = std::make_unsigned_t<std::conditional_t<(sizeof(T) < 4), uint32_t, T>>;

}  // namespace detail

/// Returns the sum of the array's valid values: integers modulo 2^width (so an Int8 sum is an 8-bit sum), floats
/// by `float_sum_masked` in their own width. An empty or all-null array sums to 0 (+0.0 for floats).
template <WrappingSumElement T>
T array_wrapping_sum(const arrow::PrimitiveArray<T>& array) {
  const size_t n = array.len();
  const size_t nulls = array.null_count();
  if (nulls == n) return T(0);
  if constexpr (std::is_floating_point_v<T>) {
    return float_sum_masked<T, T>(array);
  } else {
    using U = std::make_unsigned_t<T>;
    using W = detail::WrapWord<T>;
    const T* v = array.values_span().data();
    if (nulls == 0) {
      // Four lanes the compiler can vectorise; wrapping addition is associative, so the order is free.
      W acc[4] = {0, 0, 0, 0};
      size_t i = 0;
      for (; i + 4 <= n; i += 4) {
        for (size_t j = 0; j < 4; ++j) acc[j] = W(acc[j] + W(U(v[i + j])));
      }
      W total = W(W(acc[0] + acc[1]) + W(acc[2] + acc[3]));
      for (; i < n; ++i) total = W(total + W(U(v[i])));
      return T(U(total));
    }
    const arrow::Bitmap& validity = *array.validity();
    W total = 0;
    for (size_t i = 0; i < n; ++i) {
      // Branch-free: a value under a clear bit contributes nothing, whatever it holds.
      const W mask = W(0) - W(validity.get_bit_unchecked(i));
      total = W(total + (W(U(v[i])) & mask));
    }
    return T(U(total));
  }
}

}  // namespace vexil::compute
