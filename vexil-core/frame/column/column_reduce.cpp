/// Column reductions: median and mean from a Scalar column's one value, sum and quantile of the full Series.
#include "vexil-core/frame/column/column_reduce.h"

#include <cmath>
#include <limits>

#include "vexil-error/macros.h"

namespace vexil {

namespace {

// The temporal counts a mean turns into: NaN is 0 and out-of-range values saturate, so no float-to-integer
// conversion is ever undefined. -2^63 is exactly representable and itself in range.
int64_t mean_to_count(double v) {
  if (std::isnan(v)) return 0;
  constexpr double kTwo63 = 9223372036854775808.0;
  if (v >= kTwo63) return std::numeric_limits<int64_t>::max();
  if (v < -kTwo63) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// The Series a reduction reads: a Scalar column's one value, the full Series of the other forms.
Series one_value_or_full(const Column& column) {
  if (auto s = column.as_scalar()) return s->single_value_series();
  return column.materialized_series();
}

bool is_small_integer(const DataType& t) {
  return t.is(DTag::Int8) || t.is(DTag::UInt8) || t.is(DTag::Int16) || t.is(DTag::UInt16);
}

}  // namespace

Scalar mean_to_scalar(std::optional<double> mean, const DataType& dtype) {
  const bool is_f64_result = dtype.is(DTag::Boolean) || dtype.is_integer() || dtype.is(DTag::Float64);
  if (is_f64_result) {
    return mean ? Scalar(DataType::float64(), AnyValue(*mean)) : Scalar::null(DataType::float64());
  }
  switch (dtype.tag()) {
    case DTag::Float32:
      return mean ? Scalar(DataType::float32(), AnyValue(static_cast<float>(*mean)))
                  : Scalar::null(DataType::float32());
    case DTag::Datetime: {
      if (!mean) return Scalar::null(dtype);
      std::optional<std::string_view> zone;
      if (dtype.time_zone()) zone = dtype.time_zone()->view();
      // The Scalar makes the borrowed zone text its own.
      return Scalar(dtype, AnyValue(av::Datetime{mean_to_count(*mean), dtype.time_unit(), zone}));
    }
    case DTag::Duration:
      if (!mean) return Scalar::null(dtype);
      return Scalar(dtype, AnyValue(av::Duration{mean_to_count(*mean), dtype.time_unit()}));
    case DTag::Time:
      if (!mean) return Scalar::null(dtype);
      return Scalar(dtype, AnyValue(av::Time{mean_to_count(*mean)}));
    case DTag::Date: {
      DataType ms = DataType::datetime(TimeUnit::Milliseconds);
      if (!mean) return Scalar::null(std::move(ms));
      const int64_t v = mean_to_count(*mean * 86'400'000.0);
      return Scalar(std::move(ms), AnyValue(av::Datetime{v, TimeUnit::Milliseconds, std::nullopt}));
    }
    default:
      return Scalar::null(dtype);
  }
}

Result<Scalar> column_median_reduce(const Column& column) { return one_value_or_full(column).median_reduce(); }

Scalar column_mean_reduce(const Column& column) {
  const Series s = one_value_or_full(column);
  return mean_to_scalar(s.impl().mean_as_f64(), s.dtype());
}

Result<Scalar> column_sum_reduce(const Column& column) {
  const Series& s = column.materialized_series();
  if (is_small_integer(s.dtype())) {
    // Narrow integers would overflow in their own width.
    VEXIL_ASSIGN_OR_RETURN(Series wide, series_cast(s, DataType::int64(), CastMode::NonStrict));
    return wide.sum_reduce();
  }
  return s.sum_reduce();
}

Result<Scalar> column_quantile_reduce(const Column& column, double q, QuantileRule rule) {
  return column.materialized_series().impl().quantile(q, rule);
}

}  // namespace vexil
