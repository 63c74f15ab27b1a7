/*
 * Finds the smallest or largest element of each list, with a bool template parameter choosing the
 * direction so that both share one body. Null-free numeric children go to a kernel that reads
 * offsets and values directly. The other columns are reduced row by row: Boolean, temporal and
 * typed number rows each have their own reduction, and the remaining types use the general Series
 * reduction.
 */
#include "vexil-ops/chunked_array/list/min_max.h"

#include <vector>

#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/chunked_array/ops/aggregate/reduce.h"
#include "vexil-core/datatypes/type_visit.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-ops/chunked_array/list/kernels_inl.h"
#include "vexil-ops/chunked_array/list/rows.h"

namespace vexil::ops {
namespace {

// The per-row number types of the null-aware road: those with typed column reductions.
template <class T>
struct RowReducibleTag : std::bool_constant<ReducibleTag<T> && SeriesTag<T> && (sizeof(typename T::Native) >= 4)> {};

// One value per present row from the Series reduction `min`/`max`; the values become one Series of the
// reductions' type (the inner type for an empty column or one without present rows).
template <bool kMax>
Result<Series> generic_row_extreme(const ChunkedColumn<ListType>& column) {
  std::vector<AnyValue> values;
  values.reserve(column.len());
  std::optional<DataType> dtype;
  std::optional<EngineError> error;
  for_each_list_row(column, [&](const Series* row) {
    if (row == nullptr) {
      values.push_back(AnyValue::null());
      return true;
    }
    Result<Scalar> s = kMax ? row->max_reduce() : row->min_reduce();
    // The callback can only say whether to go on, so the error is kept outside it and returned
    // after the walk has stopped.
    if (!s) {
      error = std::move(s).error();
      return false;
    }
    if (!dtype) dtype = s->dtype;
    values.push_back(std::move(s->value));
    return true;
  });
  if (error) return std::move(*error);
  return series_from_any_values_and_dtype(column.name_str(), values, dtype ? *dtype : list_inner_dtype(column),
                                          false);
}

template <bool kMax>
Result<Series> list_extreme(const ChunkedColumn<ListType>& column) {
  const DataType& inner = list_inner_dtype(column);
  // The kernel reads values without looking at the child's validity, so one null element in any
  // chunk sends the whole column down the per-row road.
  if (!list_detail::any_child_nulls(column) && inner.is_numeric()) {
    if (inner.tag() == DTag::UInt8 || inner.tag() == DTag::UInt16 || inner.tag() == DTag::Int128) {
      return EngineError::invalid_operation("not implemented for dtype {}", inner.display());
    }
    return visit_numeric(inner, [&]<class T>(std::type_identity<T>) -> Result<Series> {
      using N = typename T::Native;
      ChunkVec out;
      out.reserve(column.n_chunks());
      // For the maximum, values 3, 1, 2 with offsets 0, 2, 2, 3 give 3, null, 2: the empty middle
      // list has no extreme.
      column.for_each_chunk(
          [&](const arrow::LargeListArray& chunk) { out.push_back(list_detail::list_chunk_extreme<N, kMax>(chunk)); });
      return series_from_chunks_and_dtype(column.name_str(), std::move(out), inner);
    });
  }
  // Numeric columns with null elements get this far too, so the types without a Series form must
  // be turned away before any row is built.
  VEXIL_TRY(list_detail::check_rows_have_series_form(inner));
  if (inner.tag() == DTag::Boolean) {
    return wrap_column_as_series(kMax ? list_boolean_max(column) : list_boolean_min(column));
  }
  if (inner.is_temporal()) {
    // Temporal values order as their counts: reduce the physical rows and restore the type.
    const DataType physical = physical_dtype(inner);
    return visit_tags_where<RowReducibleTag>(physical, [&]<class T>(std::type_identity<T>) -> Result<Series> {
      const Series counts = wrap_column_as_series(list_row_reduce<T>(column, [](const Series& row) {
        const Series p = series_to_physical(row);
        // `c` refers into `p`, so `p` stays a named local until the reduction has run.
        const ChunkedColumn<T>& c = downcast_series<T>(p);
        return kMax ? chunked_max(c) : chunked_min(c);
      }));
      return series_from_physical(counts, inner);
    });
  }
  // The last callable takes the types that RowReducibleTag rejects, such as strings.
  return visit_tags_where<RowReducibleTag>(
      inner,
      [&]<class T>(std::type_identity<T>) -> Result<Series> {
        return wrap_column_as_series(list_row_reduce<T>(column, [](const Series& row) {
          const ChunkedColumn<T>& c = downcast_series<T>(row);
          return kMax ? chunked_max(c) : chunked_min(c);
        }));
      },
      [&]() -> Result<Series> { return generic_row_extreme<kMax>(column); });
}

template <bool kMax>
BooleanColumn boolean_extreme(const ChunkedColumn<ListType>& column) {
  return list_row_reduce<BooleanType>(column, [](const Series& row) -> std::optional<bool> {
    const BooleanColumn& c = downcast_series<BooleanType>(row);
    const size_t len = c.len(), nulls = c.null_count();
    // Without a valid element there is no answer; going on would return the neutral start value as
    // if it had been found.
    if (len == 0 || nulls == len) return std::nullopt;
    // The start is the neutral value, true for the minimum (AND) and false for the maximum (OR).
    // Only a deciding element flips it, so `out == kMax` means that later chunks cannot change the
    // result.
    bool out = !kMax;
    c.for_each_chunk([&](const arrow::BooleanArray& a) {
      if (out == kMax) return;  // decided by an earlier chunk
      if (a.len() == a.null_count()) return;
      // Valid values are the set bits of values AND validity; null slots never decide.
      const arrow::Bitmap& v = a.values();
      if (kMax) {
        // One valid true settles the maximum.
        const uint64_t trues = a.validity() ? arrow::bitmap_and(v, *a.validity()).set_bits() : v.set_bits();
        if (trues > 0) out = true;
      } else {
        const uint64_t valid = a.len() - a.null_count();
        const uint64_t trues = a.validity() ? arrow::bitmap_and(v, *a.validity()).set_bits() : v.set_bits();
        // Fewer trues than valid slots means that some valid element is false: for true, null,
        // false there are 2 valid slots and 1 true, so the minimum is false.
        if (trues < valid) out = false;
      }
    });
    return out;
  });
}

}  // namespace

Result<Series> list_column_min(const ChunkedColumn<ListType>& column) { return list_extreme<false>(column); }
Result<Series> list_column_max(const ChunkedColumn<ListType>& column) { return list_extreme<true>(column); }
BooleanColumn list_boolean_min(const ChunkedColumn<ListType>& column) { return boolean_extreme<false>(column); }
BooleanColumn list_boolean_max(const ChunkedColumn<ListType>& column) { return boolean_extreme<true>(column); }

}  // namespace vexil::ops
