/*
 * Computes one sum or one mean per list, choosing between two routes. If no chunk's child holds a
 * null, numeric lists go through a kernel that works chunk by chunk, so the result has as many
 * chunks as the input. Otherwise each list is handed out as a Series by the row walks and reduced
 * on its own into a single result. The null check covers the whole column, so one null element in
 * one chunk moves every row to the slower route.
 */
#include "vexil-ops/chunked_array/list/sum_mean.h"

#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-ops/chunked_array/list/count.h"
#include "vexil-ops/chunked_array/list/kernels_inl.h"
#include "vexil-ops/chunked_array/list/rows.h"

namespace vexil::ops {
namespace {

// The accumulator of the offsets sum: small integers widen to Int64, the others keep their type.
template <class N>
using SumAccumulator = std::conditional_t<std::is_integral_v<N> && (sizeof(N) < 4), int64_t, N>;

// Native types under four bytes are kept out because the typed route collects its sums in the
// element type itself; those integers take the fallback, which widens them first.
template <class T>
struct TypedSumTag
    : std::bool_constant<ReducibleTag<T> && SeriesTag<T> && (sizeof(typename T::Native) >= 4)> {};

// Runs only when no child value is null. The result dtype comes from the accumulator A, not from
// the inner type, so an Int8 list yields an Int64 column.
Result<Series> sum_numeric(const ChunkedColumn<ListType>& column, const DataType& inner) {
  if (inner.tag() == DTag::Int128) return EngineError::invalid_operation("not implemented for dtype {}", inner.display());
  return visit_numeric(inner, [&]<class T>(std::type_identity<T>) -> Result<Series> {
    using N = typename T::Native;
    using A = SumAccumulator<N>;
    ChunkVec out;
    out.reserve(column.n_chunks());
    column.for_each_chunk(
        [&](const arrow::LargeListArray& chunk) { out.push_back(list_detail::list_chunk_sum<N, A>(chunk)); });
    return series_from_chunks_and_dtype(column.name_str(), std::move(out), NumericTagOf<A>::dtype());
  });
}

// Rows summed as Series: the typed sums where one exists, else the Series `sum` Scalars (small integers as
// Int64) collected into one Series.
Result<Series> sum_null_aware(const ChunkedColumn<ListType>& column, const DataType& inner) {
  VEXIL_TRY(list_detail::check_rows_have_series_form(inner));
  if (inner.tag() == DTag::Boolean) {
    return wrap_column_as_series(list_row_reduce<UInt32Type>(column, [](const Series& row) -> std::optional<uint32_t> {
      const BooleanColumn& c = downcast_series<BooleanType>(row);
      uint32_t n = 0;
      c.for_each_chunk([&](const arrow::BooleanArray& a) {
        // Value bits under nulls may be set, so they are masked by the validity before counting:
        // values 1,1,0 with validity 1,0,1 count 1, not 2.
        n += static_cast<uint32_t>(a.validity() ? arrow::bitmap_and(a.values(), *a.validity()).set_bits()
                                                : a.values().set_bits());
      });
      return n;
    }));
  }
  // The counts are summed as Int64 and then given the inner dtype again, so the time unit of the
  // input is kept.
  if (inner.tag() == DTag::Duration) {
    // Durations add as their counts.
    const Series counts = wrap_column_as_series(list_row_reduce<Int64Type>(column, [](const Series& row) {
      const Series p = series_to_physical(row);
      return std::optional(chunked_sum(downcast_series<Int64Type>(p)));
    }));
    return series_from_physical(counts, inner);
  }
  return visit_tags_where<TypedSumTag>(
      inner,
      [&]<class T>(std::type_identity<T>) -> Result<Series> {
        return wrap_column_as_series(list_row_reduce<T>(
            column, [](const Series& row) { return std::optional(chunked_sum(downcast_series<T>(row))); }));
      },
      [&]() -> Result<Series> {
        // An Int8 row [100, 100] is cast to Int64 before summing and gives 200, which Int8 could
        // not hold.
        const bool widen = inner.is_integer();
        std::vector<AnyValue> values;
        values.reserve(column.len());
        std::optional<DataType> dtype;
        std::optional<EngineError> error;
        for_each_list_row(column, [&](const Series* row) {
          if (row == nullptr) {
            values.push_back(AnyValue::null());
            return true;
          }
          // The inner lambda gives the error macro a function returning a Result to leave; the row
          // callback itself may only return a bool.
          Result<Scalar> s = [&]() -> Result<Scalar> {
            if (!widen) return row->sum_reduce();
            VEXIL_ASSIGN_OR_RETURN(Series wide, series_cast_non_strict(*row, DataType::int64()));
            return wide.sum_reduce();
          }();
          if (!s) {
            error = std::move(s).error();
            return false;
          }
          // The first present row fixes the dtype, since a sum's dtype can differ from the inner
          // one. Null rows carry none, so a column without present rows falls back to Int64 for
          // integers and to the inner type otherwise.
          if (!dtype) dtype = s->dtype;
          values.push_back(std::move(s->value));
          return true;
        });
        if (error) return std::move(*error);
        return series_from_any_values_and_dtype(column.name_str(), values,
                                                dtype ? *dtype : (widen ? DataType::int64() : inner), false);
      });
}

}  // namespace

Result<Series> list_column_sum(const ChunkedColumn<ListType>& column) {
  const DataType& inner = list_inner_dtype(column);
  // This test must come first: the branches below it for numeric and Boolean lists rely on every
  // child value being valid.
  if (list_detail::any_child_nulls(column)) return sum_null_aware(column, inner);
  if (inner.is_numeric()) return sum_numeric(column, inner);
  if (inner.tag() == DTag::Boolean) return wrap_column_as_series(list_boolean_true_counts(column));
  return sum_null_aware(column, inner);
}

Series list_column_mean(const ChunkedColumn<ListType>& column) {
  const DataType& inner = list_inner_dtype(column);
  const bool f32 = inner.tag() == DTag::Float32;
  if (!list_detail::any_child_nulls(column) && inner.is_numeric()) {
    Result<Series> out = visit_numeric(inner, [&]<class T>(std::type_identity<T>) -> Result<Series> {
      using N = typename T::Native;
      using F = std::conditional_t<std::is_same_v<N, float>, float, double>;
      ChunkVec chunks;
      chunks.reserve(column.n_chunks());
      column.for_each_chunk(
          [&](const arrow::LargeListArray& chunk) { chunks.push_back(list_detail::list_chunk_mean<N, F>(chunk)); });
      return series_from_chunks_and_dtype(column.name_str(), std::move(chunks), NumericTagOf<F>::dtype());
    });
    return std::move(out).value();
  }
  // The row mean arrives as a double and is narrowed here, so Float32 lists give a Float32 column
  // on both routes. A row without a mean stays null instead of becoming 0.
  if (f32) {
    return wrap_column_as_series(list_row_reduce<Float32Type>(column, [](const Series& row) -> std::optional<float> {
      const std::optional<double> m = row.impl().mean_as_f64();
      return m ? std::optional<float>(static_cast<float>(*m)) : std::nullopt;
    }));
  }
  return wrap_column_as_series(
      list_row_reduce<Float64Type>(column, [](const Series& row) { return row.impl().mean_as_f64(); }));
}

}  // namespace vexil::ops
