/// Per-list standard deviation, variance and median: each row's values reduced by the inner type's statistic.
#include "vexil-ops/chunked_array/list/dispersion.h"

#include <cmath>
#include <limits>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-ops/chunked_array/list/rows.h"

namespace vexil::ops {
namespace {

// Truncates toward zero, saturating at the Int64 limits; NaN gives 0.
int64_t saturating_i64(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (v < -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

// Reduces every row with `stat(const Series&) -> optional<double>` into the result type of `inner`.
template <class Stat>
Series collect_stat(const ChunkedColumn<ListType>& column, const DataType& inner, TimeUnit duration_unit, Stat stat) {
  if (inner.tag() == DTag::Float32) {
    return wrap_column_as_series(list_row_reduce<Float32Type>(column, [&](const Series& row) -> std::optional<float> {
      const std::optional<double> v = stat(row);
      return v ? std::optional<float>(static_cast<float>(*v)) : std::nullopt;
    }));
  }
  if (inner.tag() == DTag::Duration) {
    Series physical = wrap_column_as_series(list_row_reduce<Int64Type>(
        column, [&](const Series& row) -> std::optional<int64_t> {
          // The statistics of durations are those of their Int64 counts.
          const std::optional<double> v = stat(series_to_physical(row));
          return v ? std::optional<int64_t>(saturating_i64(*v)) : std::nullopt;
        }));
    return std::move(series_from_physical(physical, DataType::duration(duration_unit))).value();
  }
  return wrap_column_as_series(list_row_reduce<Float64Type>(column, stat));
}

}  // namespace

Series list_column_std(const ChunkedColumn<ListType>& column, uint8_t ddof) {
  const DataType& inner = list_inner_dtype(column);
  const TimeUnit unit = inner.tag() == DTag::Duration ? inner.time_unit() : TimeUnit::Milliseconds;
  return collect_stat(column, inner, unit, [ddof](const Series& row) { return row.impl().std_as_f64(ddof); });
}

Series list_column_var(const ChunkedColumn<ListType>& column, uint8_t ddof) {
  const DataType& inner = list_inner_dtype(column);
  auto var = [ddof](const Series& row) { return row.impl().var_as_f64(ddof); };
  if (inner.tag() == DTag::Duration && inner.time_unit() != TimeUnit::Milliseconds) {
    // Squares of nanoseconds overflow long before squares of milliseconds: convert the values first.
    const DataType ms = DataType::duration(TimeUnit::Milliseconds);
    Result<ChunkedColumn<ListType>> converted =
        list_apply_to_inner(column, [&](const Series& values) { return series_cast_non_strict(values, ms); });
    VEXIL_ASSERT(converted.has_value());
    return collect_stat(*converted, ms, TimeUnit::Milliseconds, var);
  }
  return collect_stat(column, inner, TimeUnit::Milliseconds, var);
}

Result<Series> list_column_median(const ChunkedColumn<ListType>& column) {
  const DataType& inner = list_inner_dtype(column);
  const TimeUnit unit = inner.tag() == DTag::Duration ? inner.time_unit() : TimeUnit::Milliseconds;
  return collect_stat(column, inner, unit, [](const Series& row) { return row.impl().median_as_f64(); });
}

}  // namespace vexil::ops
