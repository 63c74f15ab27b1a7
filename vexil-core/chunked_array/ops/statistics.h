/// Mean and variance of numeric columns from per-chunk partial results combined in chunk order, so a column
/// gives the same bits on every run and is never rechunked.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "vexil-compute/float_sum.h"
#include "vexil-compute/variance.h"
#include "vexil-core/chunked_array/chunked_array.h"

namespace vexil {

/// Returns the variance of the non-null values with divisor count - ddof, or none when the count is not above
/// ddof. Each chunk's state is merged into the running one in chunk order; all-null chunks are skipped.
template <NumericTag T>
std::optional<double> chunked_var(const ChunkedColumn<T>& column, uint8_t ddof) {
  compute::VarianceState total;
  column.for_each_chunk([&](const typename ChunkedColumn<T>::ArrayT& chunk) {
    const compute::VarianceState part = compute::array_variance_state(chunk);
    if (part.weight != 0.0) total.merge(part);
  });
  return total.finalize(ddof);
}

/// The square root of `chunked_var`.
template <NumericTag T>
std::optional<double> chunked_std(const ChunkedColumn<T>& column, uint8_t ddof) {
  std::optional<double> var = chunked_var(column, ddof);
  if (!var) return std::nullopt;
  return std::sqrt(*var);
}

/// Returns the mean of the non-null values (none without any): the chunk sums added in chunk order from -0.0,
/// divided by the count. NaN and infinities propagate.
inline std::optional<double> chunked_mean(const Float64Column& column) {
  const size_t n = column.len() - column.null_count();
  if (n == 0) return std::nullopt;
  double sum = -0.0;
  column.for_each_chunk([&](const arrow::PrimitiveArray<double>& chunk) {
    sum += compute::float_sum_masked<double, double>(chunk);
  });
  return sum / double(n);
}

}  // namespace vexil
