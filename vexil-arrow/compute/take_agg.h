/// Aggregates of one group read in place at the group's listed rows of one array: sum, minimum, maximum, mean
/// and variance of primitive arrays, minimum and maximum of Boolean and binary-view arrays.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/compute/quantile.h"

namespace vexil::arrow {

// Every kernel reads the array prepared once for all groups (one chunk) and `no_nulls`, true when that array
// has no null. The row lists come from a grouping of the same rows, so no row is bounds-checked except the
// first row of a one-row group where stated.

namespace take_agg_detail {

template <class T>
bool valid_at(const PrimitiveArray<T>& a, uint32_t i) {
  const Bitmap* v = a.validity();
  return v == nullptr || v->get_bit_unchecked(i);
}

template <class T>
T wrapping_add(T a, T b) {
  if constexpr (std::is_integral_v<T>) {
    using U = std::make_unsigned_t<T>;
    return T(U(U(a) + U(b)));
  } else {
    return a + b;
  }
}

// NaN is skipped by the float extremes: it wins only against NaN.
template <class T, bool kMax>
T extreme_step(T acc, T x) {
  if constexpr (std::is_floating_point_v<T>) {
    if (std::isnan(acc)) return x;
    if (std::isnan(x)) return acc;
  }
  if constexpr (kMax) {
    return x >= acc ? x : acc;
  } else {
    return x <= acc ? x : acc;
  }
}

template <class T, bool kMax>
std::optional<T> take_extreme(const PrimitiveArray<T>& a, bool no_nulls, uint32_t first,
                              std::span<const uint32_t> rows) {
  if (rows.empty()) return std::nullopt;
  if (rows.size() == 1) {
    if (first >= a.len()) return std::nullopt;
    return a.get(first);
  }
  const T* v = a.values_span().data();
  if (no_nulls) {
    T acc = v[rows[0]];
    for (size_t k = 1; k < rows.size(); ++k) acc = extreme_step<T, kMax>(acc, v[rows[k]]);
    return acc;
  }
  std::optional<T> acc;
  for (uint32_t r : rows) {
    if (!valid_at(a, r)) continue;
    acc = acc ? extreme_step<T, kMax>(*acc, v[r]) : v[r];
  }
  return acc;
}

}  // namespace take_agg_detail

/// Returns the sum of the valid values at the listed rows, added in list order from the first valid one
/// (integers wrap); 0 for an empty list or no valid value. A one-row list reads `first` (0 past the end).
template <class T>
T take_agg_sum(const PrimitiveArray<T>& a, bool no_nulls, uint32_t first, std::span<const uint32_t> rows) {
  using take_agg_detail::wrapping_add;
  if (rows.empty()) return T(0);
  if (rows.size() == 1) {
    if (first >= a.len()) return T(0);
    return a.get(first).value_or(T(0));
  }
  const T* v = a.values_span().data();
  if (no_nulls) {
    T acc = v[rows[0]];
    for (size_t k = 1; k < rows.size(); ++k) acc = wrapping_add(acc, v[rows[k]]);
    return acc;
  }
  size_t k = 0;
  while (k < rows.size() && !take_agg_detail::valid_at(a, rows[k])) ++k;
  if (k == rows.size()) return T(0);
  T acc = v[rows[k]];
  for (++k; k < rows.size(); ++k) {
    if (take_agg_detail::valid_at(a, rows[k])) acc = wrapping_add(acc, v[rows[k]]);
  }
  return acc;
}

/// Returns the smallest valid value at the listed rows (NaN only when every valid value is NaN; of equal
/// values the later row's); none for an empty list or no valid value.
template <class T>
std::optional<T> take_agg_min(const PrimitiveArray<T>& a, bool no_nulls, uint32_t first,
                              std::span<const uint32_t> rows) {
  return take_agg_detail::take_extreme<T, false>(a, no_nulls, first, rows);
}

/// Returns the largest valid value at the listed rows, by the rules of `take_agg_min`.
template <class T>
std::optional<T> take_agg_max(const PrimitiveArray<T>& a, bool no_nulls, uint32_t first,
                              std::span<const uint32_t> rows) {
  return take_agg_detail::take_extreme<T, true>(a, no_nulls, first, rows);
}

/// Returns the mean of the valid values at the listed rows: floats are summed in their own width (from the
/// first value without nulls, from +0.0 with them) and divided in f64; integers are summed as f64. The result
/// is in f32 for f32 input, else f64; none for an empty list or no valid value.
template <class T>
auto take_agg_mean(const PrimitiveArray<T>& a, bool no_nulls, uint32_t first, std::span<const uint32_t> rows)
    -> std::optional<std::conditional_t<std::is_same_v<T, float>, float, double>> {
  using R = std::conditional_t<std::is_same_v<T, float>, float, double>;
  using S = std::conditional_t<std::is_floating_point_v<T>, T, double>;
  if (rows.empty()) return std::nullopt;
  if (rows.size() == 1) {
    if (first >= a.len()) return std::nullopt;
    std::optional<T> v = a.get(first);
    if (!v) return std::nullopt;
    return R(*v);
  }
  const T* v = a.values_span().data();
  if (no_nulls) {
    S sum = S(v[rows[0]]);
    for (size_t k = 1; k < rows.size(); ++k) sum += S(v[rows[k]]);
    return R(double(sum) / double(rows.size()));
  }
  S sum = S(0);
  size_t nulls = 0;
  for (uint32_t r : rows) {
    if (take_agg_detail::valid_at(a, r)) {
      sum += S(v[r]);
    } else {
      ++nulls;
    }
  }
  if (nulls == rows.size()) return std::nullopt;
  return R(double(sum) / double(rows.size() - nulls));
}

/// Returns the variance (divisor n - ddof) of the valid values at the listed rows by Welford's update in list
/// order, in f64; none for an empty list or when at most `ddof` values are valid.
template <class T>
std::optional<double> take_agg_var(const PrimitiveArray<T>& a, bool no_nulls, std::span<const uint32_t> rows,
                                   uint8_t ddof) {
  if (rows.empty()) return std::nullopt;
  const T* v = a.values_span().data();
  double mean = 0.0;
  double m2 = 0.0;
  uint64_t n = 0;
  for (uint32_t r : rows) {
    if (!no_nulls && !take_agg_detail::valid_at(a, r)) continue;
    const double x = double(v[r]);
    ++n;
    const double delta = x - mean;
    mean = delta / double(n) + mean;
    m2 = (x - mean) * delta + m2;
  }
  if (double(n) <= double(ddof)) return std::nullopt;
  return m2 / (double(n) - double(ddof));
}

/// The square root of `take_agg_var`.
template <class T>
std::optional<double> take_agg_std(const PrimitiveArray<T>& a, bool no_nulls, std::span<const uint32_t> rows,
                                   uint8_t ddof) {
  std::optional<double> var = take_agg_var(a, no_nulls, rows, ddof);
  if (!var) return std::nullopt;
  return std::sqrt(*var);
}

/// Returns the quantile q (the caller checked 0 <= q <= 1) of the valid values at the listed rows in f64, by
/// selection on a per-thread copy; none for an empty list or no valid value.
template <class T>
std::optional<double> take_agg_quantile(const PrimitiveArray<T>& a, bool no_nulls, std::span<const uint32_t> rows,
                                        double q, QuantileRule rule) {
  if (rows.empty()) return std::nullopt;
  thread_local std::vector<T> scratch;
  scratch.clear();
  const T* v = a.values_span().data();
  for (uint32_t r : rows) {
    if (no_nulls || take_agg_detail::valid_at(a, r)) scratch.push_back(v[r]);
  }
  return select_quantile(std::span<T>(scratch), q, rule);
}

/// The median: the quantile 0.5 under Linear.
template <class T>
std::optional<double> take_agg_median(const PrimitiveArray<T>& a, bool no_nulls, std::span<const uint32_t> rows) {
  return take_agg_quantile(a, no_nulls, rows, 0.5, QuantileRule::Linear);
}

/// Returns whether some valid value at the listed rows is true; none for an empty list or no valid value. A
/// one-row list reads `first`.
inline std::optional<bool> take_agg_max_bool(const BooleanArray& a, bool no_nulls, uint32_t first,
                                             std::span<const uint32_t> rows) {
  if (rows.empty()) return std::nullopt;
  if (rows.size() == 1) return a.get(first);
  size_t nulls = 0;
  for (uint32_t r : rows) {
    if (!no_nulls && a.is_null_no_check(r)) {
      ++nulls;
      continue;
    }
    if (a.value_unchecked(r)) return true;
  }
  if (nulls == rows.size()) return std::nullopt;
  return false;
}

/// Returns whether every valid value at the listed rows is true; none for an empty list or no valid value.
inline std::optional<bool> take_agg_min_bool(const BooleanArray& a, bool no_nulls, uint32_t first,
                                             std::span<const uint32_t> rows) {
  if (rows.empty()) return std::nullopt;
  if (rows.size() == 1) return a.get(first);
  size_t nulls = 0;
  for (uint32_t r : rows) {
    if (!no_nulls && a.is_null_no_check(r)) {
      ++nulls;
      continue;
    }
    if (!a.value_unchecked(r)) return false;
  }
  if (nulls == rows.size()) return std::nullopt;
  return true;
}

namespace take_agg_detail {

// Bytewise order of unsigned bytes; a prefix is the smaller.
inline int compare_bytes(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c;
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

template <bool kMax>
std::optional<std::span<const uint8_t>> take_view_extreme(const BinaryViewArray& a, bool no_nulls, uint32_t first,
                                                           std::span<const uint32_t> rows) {
  if (rows.empty()) return std::nullopt;
  if (rows.size() == 1) return a.get(first);
  std::optional<std::span<const uint8_t>> acc;
  for (uint32_t r : rows) {
    if (!no_nulls && a.is_null_no_check(r)) continue;
    const std::span<const uint8_t> x = a.value_unchecked(r);
    // Equal values end on the later row; the bytes are the same either way.
    if (!acc || (kMax ? compare_bytes(*acc, x) <= 0 : compare_bytes(*acc, x) >= 0)) acc = x;
  }
  return acc;
}

}  // namespace take_agg_detail

/// Returns the bytewise-largest valid value at the listed rows (borrowed from the array); none for an empty
/// list or no valid value.
inline std::optional<std::span<const uint8_t>> take_agg_max_binary(const BinaryViewArray& a, bool no_nulls,
                                                                   uint32_t first, std::span<const uint32_t> rows) {
  return take_agg_detail::take_view_extreme<true>(a, no_nulls, first, rows);
}
/// Returns the bytewise-smallest valid value at the listed rows.
inline std::optional<std::span<const uint8_t>> take_agg_min_binary(const BinaryViewArray& a, bool no_nulls,
                                                                   uint32_t first, std::span<const uint32_t> rows) {
  return take_agg_detail::take_view_extreme<false>(a, no_nulls, first, rows);
}

}  // namespace vexil::arrow
