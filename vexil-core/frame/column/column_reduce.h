/// Column reductions to one Scalar that read the column's values: median, mean, sum and quantile.
#pragma once

#include <optional>

#include "vexil-core/frame/column/column.h"

namespace vexil {

/// Turns an optional mean (absent for an empty or all-null input) of a column of `dtype` into a Scalar:
/// Float64 for Boolean, the integers and Float64; Float32 for Float32; the same type for Datetime, Duration
/// and Time (the mean as a 64-bit count: NaN gives 0, values beyond the range saturate); Datetime in
/// milliseconds without a zone for Date (days times 86,400,000); a null of `dtype` for every other type.
Scalar mean_to_scalar(std::optional<double> mean, const DataType& dtype);

/// Median: a Scalar column answers from its one value; the other forms from their full Series.
Result<Scalar> column_median_reduce(const Column& column);
/// Mean, typed by `mean_to_scalar`: a Scalar column answers from its one value (n equal values have that
/// value as their mean); the other forms from their full Series.
Scalar column_mean_reduce(const Column& column);
/// Sum of the full Series (every form: the sum depends on how often each value occurs). Int8, UInt8, Int16
/// and UInt16 columns are summed as Int64.
Result<Scalar> column_sum_reduce(const Column& column);
/// Quantile `q` under `rule` of the full Series (every form).
Result<Scalar> column_quantile_reduce(const Column& column, double q, QuantileRule rule);

}  // namespace vexil
