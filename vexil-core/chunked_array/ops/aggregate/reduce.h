/// Reductions of a numeric column to one value: maximum and minimum (answered at the sorted ends of a column
/// flagged sorted), the wrapping or float sum, and the mean; their Scalar forms.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>

#include "vexil-arrow/array/primitive/min_max.h"
#include "vexil-compute/float_sum.h"
#include "vexil-compute/wrapping_sum.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/search_sorted.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-core/frame/column/scalar.h"

namespace vexil {

/// Numeric tags with reductions: those a Series holds.
template <class T>
concept ReducibleTag = NumericTag<T> && !std::is_same_v<typename T::Native, __int128> &&
                       !std::is_same_v<typename T::Native, uint8_t> && !std::is_same_v<typename T::Native, uint16_t>;

namespace reduce_detail {

// The first non-null row of a column flagged sorted: its nulls lead or trail as one block.
template <NumericTag T>
size_t sorted_first_non_null(const ChunkedColumn<T>& c) {
  if (c.null_count() == 0) return 0;
  return c.get(0).has_value() ? 0 : c.null_count();
}

template <NumericTag T>
std::optional<typename T::Native> value_at(const ChunkedColumn<T>& c, size_t row) {
  return c.get(row);
}

// The row of the largest value of a float column flagged sorted: NaN sorts above every number, so the maximum is
// the last number before the NaN run (ascending) or the first number after it (descending).
template <FloatTag T>
std::optional<size_t> float_sorted_arg_max(const ChunkedColumn<T>& c) {
  const std::optional<size_t> last = c.last_non_null();
  if (!last) return std::nullopt;
  const size_t first = sorted_first_non_null(c);
  const bool descending = c.is_sorted_flag() == Sortedness::Descending;
  auto is_nan_at = [&](size_t i) { return std::isnan(c.raw_value(i)); };
  const auto nan = std::numeric_limits<typename T::Native>::quiet_NaN();
  if (!descending) {
    if (!is_nan_at(*last)) return *last;
    // The row before the first NaN, but never before the first non-null row.
    const size_t a = chunked_search_sorted_value(c, std::optional(nan), SearchSide::Left, false);
    return a > first ? a - 1 : first;
  }
  if (!is_nan_at(first)) return first;
  // The first row after the NaN run; never past the last non-null row.
  const size_t a = chunked_search_sorted_value(c, std::optional(nan), SearchSide::Right, true);
  return a <= *last ? a : *last;
}

template <ReducibleTag T, bool kMax>
std::optional<typename T::Native> chunked_extreme(const ChunkedColumn<T>& c) {
  using N = typename T::Native;
  if (c.null_count() == c.len()) return std::nullopt;
  const Sortedness s = c.is_sorted_flag();
  if (s != Sortedness::Not) {
    if constexpr (kMax && std::is_floating_point_v<N>) {
      const std::optional<size_t> row = float_sorted_arg_max(c);
      return row ? c.get(*row) : std::nullopt;
    } else {
      const bool take_last = (s == Sortedness::Ascending) == kMax;
      const std::optional<size_t> row = take_last ? c.last_non_null() : std::optional<size_t>(sorted_first_non_null(c));
      return row ? c.get(*row) : std::nullopt;
    }
  }
  std::optional<N> acc;
  c.for_each_chunk([&](const arrow::PrimitiveArray<N>& chunk) {
    const std::optional<N> v = kMax ? arrow::max_ignoring_nan(chunk) : arrow::min_ignoring_nan(chunk);
    if (!v) return;
    if (!acc) {
      acc = v;
      return;
    }
    if constexpr (std::is_floating_point_v<N>) {
      // A number is preferred to NaN.
      if (std::isnan(*acc)) {
        acc = v;
        return;
      }
      if (std::isnan(*v)) return;
    }
    acc = kMax ? (*v > *acc ? *v : *acc) : (*v < *acc ? *v : *acc);
  });
  return acc;
}

}  // namespace reduce_detail

/// Returns the largest non-null value (floats skip NaN unless every value is NaN); none without a value.
template <ReducibleTag T>
std::optional<typename T::Native> chunked_max(const ChunkedColumn<T>& column) {
  return reduce_detail::chunked_extreme<T, true>(column);
}

/// Returns the smallest non-null value by the rules of `chunked_max`.
template <ReducibleTag T>
std::optional<typename T::Native> chunked_min(const ChunkedColumn<T>& column) {
  return reduce_detail::chunked_extreme<T, false>(column);
}

/// Returns the sum of the non-null values: integers wrap in the element type, floats add the chunks' masked sums
/// in chunk order from +0.0. An empty or all-null column sums to 0.
template <ReducibleTag T>
typename T::Native chunked_sum(const ChunkedColumn<T>& column) {
  using N = typename T::Native;
  N total = N(0);
  column.for_each_chunk([&](const arrow::PrimitiveArray<N>& chunk) {
    if constexpr (std::is_floating_point_v<N>) {
      if (chunk.null_count() == chunk.len()) return;
      total += compute::float_sum_masked<N, N>(chunk);
    } else {
      using U = std::make_unsigned_t<N>;
      total = N(U(U(total) + U(compute::array_wrapping_sum(chunk))));
    }
  });
  return total;
}

/// Returns the sum of the non-null values as f64: the chunks' f64 masked sums added from -0.0.
template <ReducibleTag T>
double chunked_sum_as_f64(const ChunkedColumn<T>& column) {
  using N = typename T::Native;
  double sum = -0.0;
  column.for_each_chunk(
      [&](const arrow::PrimitiveArray<N>& chunk) { sum += compute::float_sum_masked<double, N>(chunk); });
  return sum;
}

/// Returns the mean of the non-null values (none without any): `chunked_sum_as_f64` divided by their count.
/// NaN and infinities propagate.
template <ReducibleTag T>
std::optional<double> chunked_mean(const ChunkedColumn<T>& column) {
  const size_t n = column.len() - column.null_count();
  if (n == 0) return std::nullopt;
  return chunked_sum_as_f64(column) / double(n);
}

/// Returns the sum as a Scalar of the column's DataType (never null).
template <ReducibleTag T>
Scalar sum_as_scalar(const ChunkedColumn<T>& column) {
  return Scalar(column.dtype(), AnyValue(chunked_sum(column)));
}

/// Returns the minimum as a Scalar of the column's DataType (null without a value).
template <ReducibleTag T>
Scalar min_as_scalar(const ChunkedColumn<T>& column) {
  const auto v = chunked_min(column);
  return v ? Scalar(column.dtype(), AnyValue(*v)) : Scalar::null(column.dtype());
}

/// Returns the maximum as a Scalar of the column's DataType (null without a value).
template <ReducibleTag T>
Scalar max_as_scalar(const ChunkedColumn<T>& column) {
  const auto v = chunked_max(column);
  return v ? Scalar(column.dtype(), AnyValue(*v)) : Scalar::null(column.dtype());
}

}  // namespace vexil
