/// Minimum and maximum of the non-null values of a primitive array, with NaN propagated or ignored.
#pragma once

#include <optional>
#include <utility>

#include "vexil-arrow/array/primitive/primitive.h"

namespace vexil::arrow {

namespace detail {

template <class T>
bool is_nan_value(T v) {
  if constexpr (NativeFloat<T>) {
    return v != v;
  } else {
    return false;
  }
}

// Folds `step` over the valid values in index order; none when there is no valid value.
template <NativeType T, class Step>
std::optional<T> fold_valid(const PrimitiveArray<T>& array, Step step) {
  const auto values = array.values_span();
  const Bitmap* v = array.validity();
  if (v == nullptr || v->unset_bits() == 0) {
    if (values.empty()) return std::nullopt;
    T acc = values[0];
    for (size_t i = 1; i < values.size(); ++i) acc = step(acc, values[i]);
    return acc;
  }
  std::optional<T> acc;
  for (size_t i = 0; i < values.size(); ++i) {
    if (!v->get_bit_unchecked(i)) continue;
    acc = acc ? step(*acc, values[i]) : values[i];
  }
  return acc;
}

}  // namespace detail

/// Returns the minimum of the valid values; a NaN among them makes the result NaN.
template <NativeType T>
std::optional<T> min_propagating_nan(const PrimitiveArray<T>& a) {
  return detail::fold_valid(a, [](T acc, T x) { return (detail::is_nan_value(acc) || acc < x) ? acc : x; });
}
/// Returns the maximum of the valid values; a NaN among them makes the result NaN.
template <NativeType T>
std::optional<T> max_propagating_nan(const PrimitiveArray<T>& a) {
  return detail::fold_valid(a, [](T acc, T x) { return (detail::is_nan_value(acc) || acc > x) ? acc : x; });
}
/// Returns (minimum, maximum) of the valid values with the NaN-propagating rule.
template <NativeType T>
std::optional<std::pair<T, T>> min_max_propagating_nan(const PrimitiveArray<T>& a) {
  auto lo = min_propagating_nan(a);
  if (!lo) return std::nullopt;
  return std::pair<T, T>{*lo, *max_propagating_nan(a)};
}
/// Returns the minimum of the valid values skipping NaN (NaN only when every valid value is NaN).
template <NativeType T>
std::optional<T> min_ignoring_nan(const PrimitiveArray<T>& a) {
  return detail::fold_valid(a, [](T acc, T x) { return (detail::is_nan_value(acc) || x < acc) ? x : acc; });
}
/// Returns the maximum of the valid values skipping NaN (NaN only when every valid value is NaN).
template <NativeType T>
std::optional<T> max_ignoring_nan(const PrimitiveArray<T>& a) {
  return detail::fold_valid(a, [](T acc, T x) { return (detail::is_nan_value(acc) || x > acc) ? x : acc; });
}

}  // namespace vexil::arrow
