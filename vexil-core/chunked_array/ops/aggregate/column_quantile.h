/// Quantiles of numeric columns: the selection and sorting kernels, and the column quantile and median that
/// choose between them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/aggregate/quantile.h"
#include "vexil-core/frame/column/scalar.h"
#include "vexil-error/result.h"

namespace vexil {

/// Returns the quantile q of `values` in f64 by selection (the values are reordered); none when empty.
/// ComputeError "quantile should be between 0.0 and 1.0" unless 0 <= q <= 1.
template <class N>
Result<std::optional<double>> quantile_of_values(std::span<N> values, double q, QuantileRule rule);

/// Returns the quantile q of the non-null values of `column` by sorting it (nulls first); none without such a
/// value. ComputeError "`quantile` should be between 0.0 and 1.0" unless 0 <= q <= 1.
template <class T>
Result<std::optional<double>> quantile_by_sort(ChunkedColumn<T> column, double q, QuantileRule rule);

/// Returns the quantile q of the column's non-null values: one null-free chunk not flagged ascending goes to
/// selection on a copy (the column is left in its order), any other column to the sort. Float32 columns give
/// the f64 result rounded once to f32 (and widened back). The error text follows the path taken.
template <class T>
Result<std::optional<double>> chunked_quantile(const ChunkedColumn<T>& column, double q, QuantileRule rule);

/// As `chunked_quantile` for a column given up: a single null-free chunk whose value buffer has no other holder
/// is selected in place.
template <class T>
Result<std::optional<double>> chunked_quantile_in_place(ChunkedColumn<T>&& column, double q, QuantileRule rule);

/// The median: the quantile 0.5 under Linear.
template <class T>
std::optional<double> chunked_median(const ChunkedColumn<T>& column);

/// The quantile as a Scalar: Float32 for Float32 columns, Float64 otherwise; Null without a value.
template <class T>
Result<Scalar> chunked_quantile_scalar(const ChunkedColumn<T>& column, double q, QuantileRule rule);
template <class T>
Scalar chunked_median_scalar(const ChunkedColumn<T>& column);

}  // namespace vexil
