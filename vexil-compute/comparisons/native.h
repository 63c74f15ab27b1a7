/// The element rules every comparison kernel packs: total equality and total order of native values.
///
/// Integers compare as their stored values (signed or unsigned by type). Floats follow a total order: every NaN
/// equals every NaN and lies above every number (infinity included); -0.0 equals +0.0. Half floats are compared
/// through their float value under the same rules.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "vexil-arrow/array/primitive/native.h"

namespace vexil::compute {

namespace detail {
template <class T>
inline auto comparable(T v) {
  if constexpr (std::is_same_v<T, arrow::float16>) {
    return float16_to_float(v);
  } else {
    return v;
  }
}
}  // namespace detail

/// a equals b under the total order (NaN equals NaN; -0.0 equals 0.0).
template <arrow::NativeType T>
inline bool native_total_eq(T a, T b) {
  const auto x = detail::comparable(a);
  const auto y = detail::comparable(b);
  if constexpr (std::is_floating_point_v<decltype(x)>) {
    return (x == y) | ((x != x) & (y != y));
  } else {
    return x == y;
  }
}

template <arrow::NativeType T>
inline bool native_total_ne(T a, T b) {
  return !native_total_eq(a, b);
}

/// a is below b under the total order: for floats a number is below NaN and NaN is below nothing.
template <arrow::NativeType T>
inline bool native_total_lt(T a, T b) {
  const auto x = detail::comparable(a);
  const auto y = detail::comparable(b);
  if constexpr (std::is_floating_point_v<decltype(x)>) {
    return (x < y) | ((y != y) & (x == x));
  } else {
    return x < y;
  }
}

template <arrow::NativeType T>
inline bool native_total_le(T a, T b) {
  const auto x = detail::comparable(a);
  const auto y = detail::comparable(b);
  if constexpr (std::is_floating_point_v<decltype(x)>) {
    return (x <= y) | (y != y);
  } else {
    return x <= y;
  }
}

template <arrow::NativeType T>
inline bool native_total_gt(T a, T b) {
  return native_total_lt(b, a);
}

template <arrow::NativeType T>
inline bool native_total_ge(T a, T b) {
  return native_total_le(b, a);
}

}  // namespace vexil::compute
