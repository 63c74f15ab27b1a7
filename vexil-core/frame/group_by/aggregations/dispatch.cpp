/// The Series-level per-group entries: the first and last row of every group, and the mean routed by DataType.
#include <fmt/format.h>

#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-core/frame/group_by/aggregations/aggregations.h"
#include "vexil-core/frame/group_by/aggregations/map_groups.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"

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

Series group_mean(const Series& source, const GroupIndex& index) {
  const Series s = working_copy(source, index);
  const DataType& dtype = s.dtype();
  switch (dtype.tag()) {
    case DTag::Boolean:
      return group_mean(cast_or_panic(s, DataType::float64()), index);
    case DTag::Date: {
      // The mean day as a millisecond instant.
      Series days = group_mean(series_to_physical(s), index);
      Series ms = cast_or_panic(days, DataType::float64());
      const Float64Column& f = downcast_series<Float64Type>(ms);
      Float64Column scaled = f.rechunk();
      auto values = scaled.chunk(0).values_span();
      arrow::Vec<double> out(values.size());
      for (size_t i = 0; i < values.size(); ++i) out[i] = values[i] * 86400000.0;
      auto array = arrow::PrimitiveArray<double>::with_default_dtype(arrow::Buffer<double>(std::move(out)),
                                                                     scaled.chunk(0).optional_validity());
      Series instants = wrap_column_as_series(Float64Column::from_array(NameStr(), std::move(array)));
      return cast_or_panic(instants, DataType::datetime(TimeUnit::Milliseconds));
    }
    case DTag::Datetime:
    case DTag::Duration:
    case DTag::Time: {
      Series mean = group_mean(series_to_physical(s), index);
      return cast_or_panic(cast_or_panic(mean, DataType::int64()), dtype);
    }
    default:
      break;
  }
  if (dtype.is_numeric()) {
    return visit_numeric(dtype, [&]<class T>(std::type_identity<T>) -> Series {
      if constexpr (SeriesTag<T>) {
        return typed_group_mean(downcast_series<T>(s), index);
      } else {
        panic(fmt::format("not implemented for dtype {}", dtype.debug()));
      }
    }, [&]() -> Series { panic(fmt::format("not implemented for dtype {}", dtype.debug())); });
  }
  return series_full_null(NameStr(), group_count(index), dtype);
}

}  // namespace vexil
