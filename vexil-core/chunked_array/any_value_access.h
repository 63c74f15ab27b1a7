/// Reading one row of a chunk, or of a column, as an AnyValue under the column's DataType.
#pragma once

#include <cstddef>

#include "vexil-arrow/array/array.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-error/result.h"

namespace vexil {

/// Reads row `index` of `chunk` under `dtype` (the column's Field type). Strings and bytes borrow the chunk,
/// a Datetime borrows the DataType's zone text, categorical values borrow its CategoryMap: the value must not
/// outlive the column or the DataType (`value_into_owned` keeps it longer).
/// A null row is Null whatever the type; `index` past the chunk panics "assertion failed: i < self.len()".
/// A categorical type without its map, or an Unknown type on a valid row, panics (broken invariants).
/// A List row is a Series of the inner type over the row's slice of the child (shared, not copied).
Result<AnyValue> array_value_to_any_value(const arrow::Array& chunk, size_t index, const DataType& dtype);

/// Reads row `index` of `column` under the column's DataType; the caller guarantees index < len().
template <ColumnTag T>
Result<AnyValue> column_get_any_value_unchecked(const ChunkedColumn<T>& column, size_t index) {
  ChunkedIndex at = column.index_to_chunked_index(index);
  return array_value_to_any_value(*column.chunks()[at.chunk], at.index, column.dtype());
}

/// Reads row `index`; OutOfBounds "index {} is out of bounds for sequence of length {}" past the end.
template <ColumnTag T>
Result<AnyValue> column_get_any_value(const ChunkedColumn<T>& column, size_t index) {
  if (index >= column.len()) {
    return EngineError::out_of_bounds("index {} is out of bounds for sequence of length {}", index, column.len());
  }
  return column_get_any_value_unchecked(column, index);
}

}  // namespace vexil
