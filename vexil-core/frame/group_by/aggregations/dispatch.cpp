/// The Series-level per-group entries: the first and last row of every group, the mean, median and quantile
/// routed by DataType, and the distinct count.
#include <fmt/format.h>

#include <mutex>
#include <optional>

#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/aggregations/map_groups.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// One UInt32 row index per group (null for an empty group), named "".
template <class Pick>
IdxColumn group_row_indices(const GroupIndex& index, Pick pick) {
  const size_t n = group_count(index);
  arrow::PrimitiveArrayBuilder<uint32_t> b;
  b.reserve(n);
  for (size_t g = 0; g < n; ++g) {
    const GroupRef r = group_ref(index, g);
    if (r.len == 0) {
      b.push_null();
    } else {
      b.push_value(pick(r));
    }
  }
  return IdxColumn::from_array(NameStr(), std::move(b).freeze());
}

// A source of two or more groups is brought to one chunk once, so the gather never walks chunks per row.
Series working_copy(const Series& source, const GroupIndex& index) {
  return group_count(index) > 1 && source.n_chunks() > 1 ? source.rechunk() : source;
}

Series cast_or_panic(const Series& s, const DataType& dtype) {
  Result<Series> out = series_cast(s, dtype, CastMode::NonStrict);
  if (!out) panic(fmt::format("casting a per-group result to {} failed: {}", dtype.debug(), out.error().display()));
  return std::move(*out);
}

}  // namespace

Series restore_logical_type(const Series& source, Series aggregated) {
  if (!is_logical_dtype(source.dtype()) || datatype_eq(aggregated.dtype(), source.dtype())) return aggregated;
  return cast_or_panic(aggregated, source.dtype());
}

Series series_take_nullable_indices(const Series& source, const GroupIndex& index) {
  const Series working = working_copy(source, index);
  Series out = working.gather_by_column_unchecked(group_row_indices(index, [](const GroupRef& g) { return g.first; }));
  // Groups in first-row order keep the source's order.
  if (index.sorted_by_first()) series_set_sortedness(out, series_sortedness(source));
  return restore_logical_type(source, std::move(out));
}

Series group_last(const Series& source, const GroupIndex& index) {
  const Series working = working_copy(source, index);
  Series out = working.gather_by_column_unchecked(group_row_indices(index, [](const GroupRef& g) {
    return g.rows.empty() ? uint32_t(g.first + g.len - 1) : g.rows.back();
  }));
  return restore_logical_type(source, std::move(out));
}

namespace {

// Mean days (Float64) as millisecond instants.
Series days_as_instants(const Series& days) {
  Series f = cast_or_panic(days, DataType::float64());
  const Float64Column scaled = downcast_series<Float64Type>(f).rechunk();
  arrow::Vec<double> out;
  std::optional<arrow::Bitmap> validity;
  if (scaled.n_chunks() != 0) {
    auto values = scaled.chunk(0).values_span();
    out = arrow::Vec<double>::with_capacity(values.size());
    for (size_t i = 0; i < values.size(); ++i) out.push_back(values[i] * 86400000.0);
    validity = scaled.chunk(0).optional_validity();
  }
  auto array = arrow::PrimitiveArray<double>::with_default_dtype(arrow::Buffer<double>(std::move(out)),
                                                                 std::move(validity));
  Series instants = wrap_column_as_series(Float64Column::from_array(NameStr(), std::move(array)));
  return cast_or_panic(instants, DataType::datetime(TimeUnit::Milliseconds));
}

// Calls `typed(column)` on the numeric Series `s`.
template <class R, class F>
R on_numeric(const Series& s, F typed) {
  const DataType& dtype = s.dtype();
  return visit_numeric(dtype, [&]<class T>(std::type_identity<T>) -> R {
    if constexpr (SeriesTag<T>) {
      return typed(downcast_series<T>(s));
    } else {
      panic(fmt::format("not implemented for dtype {}", dtype.debug()));
    }
  }, [&]() -> R { panic(fmt::format("not implemented for dtype {}", dtype.debug())); });
}

// The shared routing of the mean and the median: Boolean as Float64, Date as millisecond instants, the other
// temporal types through their Int64 counts, numbers by `typed`, every other type nulls.
template <class F>
Series route_central(const Series& source, const GroupIndex& index, F typed) {
  const Series s = working_copy(source, index);
  const DataType& dtype = s.dtype();
  switch (dtype.tag()) {
    case DTag::Boolean:
      return route_central(cast_or_panic(s, DataType::float64()), index, typed);
    case DTag::Date:
      return days_as_instants(route_central(series_to_physical(s), index, typed));
    case DTag::Datetime:
    case DTag::Duration:
    case DTag::Time: {
      Series central = route_central(series_to_physical(s), index, typed);
      return cast_or_panic(cast_or_panic(central, DataType::int64()), dtype);
    }
    default:
      break;
  }
  if (dtype.is_numeric()) return on_numeric<Series>(s, typed);
  return series_full_null(NameStr(), group_count(index), dtype);
}

}  // namespace

Series group_mean(const Series& source, const GroupIndex& index) {
  return route_central(source, index, [&](const auto& c) { return typed_group_mean(c, index); });
}

Series group_median(const Series& source, const GroupIndex& index) {
  return route_central(source, index, [&](const auto& c) { return typed_group_median(c, index); });
}

Result<Series> group_quantile(const Series& source, const GroupIndex& index, double q, QuantileRule rule) {
  if (!arrow::quantile_in_range(q)) return EngineError::compute("quantile should be between 0.0 and 1.0");
  const Series s = working_copy(source, index);
  const DataType& dtype = s.dtype();
  if (dtype.is_numeric()) {
    return on_numeric<Result<Series>>(s, [&](const auto& c) { return typed_group_quantile(c, index, q, rule); });
  }
  switch (dtype.tag()) {
    case DTag::Date:
    case DTag::Datetime:
    case DTag::Duration:
    case DTag::Time: {
      // A quantile of instants is an instant: the Float64 result becomes the physical type, then the logical.
      const Series physical = series_to_physical(s);
      VEXIL_ASSIGN_OR_RETURN(Series f, group_quantile(physical, index, q, rule));
      return cast_or_panic(cast_or_panic(f, physical.dtype()), dtype);
    }
    default:
      break;
  }
  return series_full_null(NameStr(), group_count(index), dtype);
}

Result<Series> group_n_unique(const Series& source, const GroupIndex& index) {
  const Series s = working_copy(source, index);
  VEXIL_ASSIGN_OR_RETURN(IdxColumn counts, map_groups_dense_checked<UInt32Type>(index, [&](GroupRef g) -> Result<uint32_t> {
    if (g.len == 0) return uint32_t(0);
    const Series part = g.rows.empty() ? s.slice(int64_t(g.first), g.len) : s.gather_by_slice_unchecked(g.rows);
    VEXIL_ASSIGN_OR_RETURN(size_t n, part.n_unique());
    return uint32_t(n);
  }));
  return wrap_column_as_series(std::move(counts));
}

}  // namespace vexil
