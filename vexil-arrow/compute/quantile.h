/// Quantiles of a set of values: the interpolation rules, the positions they read and the selection kernel that
/// every quantile road (whole columns, groups, index lists, rolling windows) shares.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <type_traits>

namespace vexil::arrow {

/// Interpolation of quantiles, in its fixed one-byte tag order.
enum class QuantileRule : uint8_t { Nearest, Lower, Higher, Midpoint, Linear, Equiprobable };

/// True when q lies in [0, 1] (NaN does not).
inline bool quantile_in_range(double q) { return q >= 0.0 && q <= 1.0; }

/// The positions of a quantile among k >= 1 ascending values: `lo`, and `hi` > lo when two neighbours are
/// combined (Midpoint, Linear) with `frac` the weight of the upper one.
struct QuantilePositions {
  size_t lo = 0;
  size_t hi = 0;
  double frac = 0.0;
};

namespace quantile_detail {

// Truncation toward zero, saturating; negative and NaN give 0.
inline size_t to_index(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551615.0) return std::numeric_limits<size_t>::max();
  return static_cast<size_t>(x);
}

}  // namespace quantile_detail

/// Returns where the quantile q (in [0, 1]) of k >= 1 values lies, with f = (k - 1) q.
inline QuantilePositions quantile_positions(size_t k, double q, QuantileRule rule) {
  using quantile_detail::to_index;
  const size_t last = k - 1;
  const double f = double(last) * q;
  QuantilePositions p;
  switch (rule) {
    case QuantileRule::Nearest:
      p.lo = std::min(to_index(std::round(f)), last);
      break;
    case QuantileRule::Lower:
      p.lo = std::min(to_index(std::floor(f)), last);
      break;
    case QuantileRule::Higher:
      p.lo = std::min(to_index(std::ceil(f)), last);
      break;
    case QuantileRule::Midpoint:
    case QuantileRule::Linear:
      p.lo = std::min(to_index(std::floor(f)), last);
      p.hi = std::min(to_index(std::ceil(f)), last);
      p.frac = f - double(p.lo);
      return p;
    case QuantileRule::Equiprobable:
      p.lo = std::min(to_index(std::max(std::ceil(q * double(k)) - 1.0, 0.0)), last);
      break;
  }
  p.hi = p.lo;
  return p;
}

/// Combines the value at `lo` with its upper neighbour `u` by the rule; equal neighbours give `l` without
/// arithmetic (so +inf, +inf stays +inf), and a NaN on either side gives NaN.
inline double quantile_combine(double l, double u, const QuantilePositions& p, QuantileRule rule) {
  if (p.hi == p.lo || l == u) return l;
  if (rule == QuantileRule::Midpoint) return (l + u) * 0.5;
  return l + (u - l) * p.frac;
}

/// Returns the quantile q (the caller checked it lies in [0, 1]) of `values` in f64, reordering them by
/// selection; none when empty. Floats order NaN above every number.
template <class T>
std::optional<double> select_quantile(std::span<T> values, double q, QuantileRule rule) {
  const size_t k = values.size();
  if (k == 0) return std::nullopt;
  if (k == 1) return double(values[0]);
  const QuantilePositions p = quantile_positions(k, q, rule);
  T* begin = values.data();
  size_t numbers = k;
  if constexpr (std::is_floating_point_v<T>) {
    // NaN sorts last: move them out of the way once, then select among numbers with the plain order.
    numbers = size_t(std::partition(begin, begin + k, [](T v) { return !std::isnan(v); }) - begin);
  }
  const double nan = std::numeric_limits<double>::quiet_NaN();
  if (p.lo >= numbers) return nan;
  std::nth_element(begin, begin + p.lo, begin + numbers);
  const double l = double(begin[p.lo]);
  if (p.hi == p.lo) return l;
  const double u = p.lo + 1 < numbers ? double(*std::min_element(begin + p.lo + 1, begin + numbers)) : nan;
  return quantile_combine(l, u, p, rule);
}

/// Returns the quantile q of `sorted` (ascending, NaN last) in f64; none when empty.
template <class T>
std::optional<double> sorted_quantile(std::span<const T> sorted, double q, QuantileRule rule) {
  const size_t k = sorted.size();
  if (k == 0) return std::nullopt;
  const QuantilePositions p = quantile_positions(k, q, rule);
  const double l = double(sorted[p.lo]);
  if (p.hi == p.lo) return l;
  return quantile_combine(l, double(sorted[p.lo + 1]), p, rule);
}

}  // namespace vexil::arrow
