/// Row walks of List columns: every list handed out as a Series of the inner type, and the collection of
/// per-row results into typed columns and List columns.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-core/chunked_array/builder/list/anonymous.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/list/iterator.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil::ops {

/// Calls `f(const Series*)` for every row in order: null for a null list, else the list's values as a
/// Series named "" of the inner type, in the amortized walk's reused container (valid during the call). `f`
/// returns false to stop the walk.
template <class F>
void for_each_list_row(const ChunkedColumn<ListType>& column, F&& f) {
  AmortizedRowIter rows = list_column_amortized_iter(column);
  for (RowStep<const Series*> s = rows.next(); !s.is_end(); s = rows.next()) {
    if (!f(s.value)) return;
  }
}

/// Collects one optional value per row of `column` into a one-chunk column of tag T named like the column:
/// `reduce(const Series&)` gives a present row's value (none gives null); a null row is null. Values under
/// nulls are 0 (false).
template <class T, class Reduce>
ChunkedColumn<T> list_row_reduce(const ChunkedColumn<ListType>& column, Reduce&& reduce, DataType dtype = T::dtype()) {
  const size_t n = column.len();
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(n);
  arrow::ArrayRef array;
  if constexpr (std::is_same_v<T, BooleanType>) {
    arrow::BitmapBuilder values = arrow::BitmapBuilder::with_capacity(n);
    for_each_list_row(column, [&](const Series* row) {
      std::optional<bool> v;
      if (row != nullptr) v = reduce(*row);
      values.push(v.value_or(false));
      validity.push(v.has_value());
      return true;
    });
    array = std::make_unique<arrow::BooleanArray>(arrow::BooleanArray::new_unchecked(
        arrow::ArrowDataType::boolean(), std::move(values).freeze(), std::move(validity).into_validity()));
  } else {
    using N = typename T::Native;
    arrow::Vec<N> values = arrow::Vec<N>::with_capacity(n);
    for_each_list_row(column, [&](const Series* row) {
      std::optional<N> v;
      if (row != nullptr) v = reduce(*row);
      values.push_back(v.value_or(N(0)));
      validity.push(v.has_value());
      return true;
    });
    array = std::make_unique<arrow::PrimitiveArray<N>>(
        arrow::PrimitiveArray<N>::with_default_dtype(std::move(values), std::move(validity).into_validity()));
  }
  ChunkVec chunks;
  chunks.push_back(std::move(array));
  return ChunkedColumn<T>::from_name_chunks_dtype(column.name_str(), std::move(chunks), std::move(dtype));
}

/// Collects `op(const Series&) -> Result<std::optional<uint32_t>>` of every present row (none or a
/// null row gives null) into a one-chunk UInt32 column named like `column`, without validity when
/// every row is valid. The first error ends the walk and is returned; nothing of the partial column
/// survives.
template <class Op>
Result<IdxColumn> list_try_row_positions(const ChunkedColumn<ListType>& column, Op&& op) {
  const size_t n = column.len();
  arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::with_capacity(n);
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(n);
  std::optional<EngineError> error;
  for_each_list_row(column, [&](const Series* row) {
    std::optional<uint32_t> v;
    if (row != nullptr) {
      Result<std::optional<uint32_t>> out = op(*row);
      if (!out) {
        error = std::move(out).error();
        return false;
      }
      v = *out;
    }
    values.push_back(v.value_or(0));
    validity.push(v.has_value());
    return true;
  });
  if (error) return std::move(*error);
  ChunkVec chunks;
  chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(
      arrow::PrimitiveArray<uint32_t>::with_default_dtype(std::move(values),
                                                          std::move(validity).into_validity())));
  return IdxColumn::from_name_chunks_dtype(column.name_str(), std::move(chunks),
                                           DataType::uint32());
}

/// Applies `op(const Series&) -> Result<std::optional<Series>>` to every present row and collects the
/// results (none or a null row gives a null list) into a List column of inner type `inner`, named like the
/// input. The first error ends the walk and is returned. The result carries the fast-explode flag when the
/// input has no null row and no result is empty or absent. An empty input is returned as it is.
template <class Op>
Result<ChunkedColumn<ListType>> list_try_apply_rows(const ChunkedColumn<ListType>& column, const DataType& inner,
                                                    Op&& op) {
  if (column.is_empty()) return column;
  bool fast_explode = column.null_count() == 0;
  AnonymousListBuilder builder(column.name_str(), column.len(), inner);
  std::optional<EngineError> error;
  for_each_list_row(column, [&](const Series* row) {
    if (row == nullptr) {
      builder.push_null_list();
      return true;
    }
    Result<std::optional<Series>> out = op(*row);
    if (!out) {
      error = std::move(out).error();
      return false;
    }
    if (!*out || (*out)->is_empty()) fast_explode = false;
    if (Status s = builder.push_optional_series(*out); !s) {
      error = std::move(s).error();
      return false;
    }
    return true;
  });
  if (error) return std::move(*error);
  ChunkedColumn<ListType> result = builder.finish();
  result.set_flags(fast_explode ? kFlagFastExplode : 0);
  return result;
}

}  // namespace vexil::ops
