/// Variance of numeric columns (the mean is `chunked_mean` of the reductions) from per-chunk partial results combined in chunk order, so a column
/// gives the same bits on every run and is never rechunked.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>

#include "vexil-compute/float_sum.h"
#include "vexil-compute/variance.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"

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

}  // namespace vexil
