/// Typed views of a Column: the typed column behind its full Series, checked against the DataType.
#pragma once

#include "vexil-core/frame/column/column.h"
#include "vexil-core/series/downcast.h"

namespace vexil {

// Every view reads the column's full Series: a Series column's own, or the cached Series of a Partitioned or
// Scalar column (built once, safely under concurrent readers). The pointer borrows from that Series and so
// lives as long as the Column (or any copy sharing its Series) lives. Another DataType fails with
// SchemaMismatch "invalid series dtype: expected `{type}`, got `{dtype}` for series with name `{name}`".

/// Returns the typed column of any ChunkedColumn-backed type T (the expected type named by T's tag).
template <ColumnTag T>
Result<const ChunkedColumn<T>*> column_as(const Column& column) {
  return series_as_column<ChunkedColumn<T>>(column.materialized_series(), T::kTag, dtag_name(T::kTag));
}

inline Result<const BooleanColumn*> column_as_boolean(const Column& c) {
  return series_as_boolean(c.materialized_series());
}
inline Result<const Int8Column*> column_as_int8(const Column& c) { return series_as_int8(c.materialized_series()); }
inline Result<const Int16Column*> column_as_int16(const Column& c) {
  return series_as_int16(c.materialized_series());
}
inline Result<const Int32Column*> column_as_int32(const Column& c) {
  return series_as_int32(c.materialized_series());
}
inline Result<const Int64Column*> column_as_int64(const Column& c) {
  return series_as_int64(c.materialized_series());
}
inline Result<const UInt32Column*> column_as_uint32(const Column& c) {
  return series_as_uint32(c.materialized_series());
}
inline Result<const UInt64Column*> column_as_uint64(const Column& c) {
  return series_as_uint64(c.materialized_series());
}
inline Result<const Float32Column*> column_as_float32(const Column& c) {
  return series_as_float32(c.materialized_series());
}
inline Result<const Float64Column*> column_as_float64(const Column& c) {
  return series_as_float64(c.materialized_series());
}
inline Result<const StringColumn*> column_as_string(const Column& c) {
  return series_as_string(c.materialized_series());
}
inline Result<const BinaryColumn*> column_as_binary(const Column& c) {
  return series_as_binary(c.materialized_series());
}
inline Result<const BinaryOffsetColumn*> column_as_binary_offset(const Column& c) {
  return series_as_binary_offset(c.materialized_series());
}
/// Returns the codes-and-categories column of a Categorical or Enum column.
inline Result<const CategoricalColumn*> column_as_categorical(const Column& c) {
  return series_as_categorical(c.materialized_series());
}
inline Result<const ListColumn*> column_as_list(const Column& c) { return series_as_list(c.materialized_series()); }
/// Returns the List column of a List column, else nothing.
inline const ListColumn* column_try_list(const Column& c) { return series_try_as_list(c.materialized_series()); }
/// The row-index view: a UInt32 column.
inline Result<const IdxColumn*> column_as_row_idx(const Column& c) { return column_as_uint32(c); }

}  // namespace vexil
