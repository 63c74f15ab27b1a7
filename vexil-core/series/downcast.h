/// Typed views of a Series: checked views for outside callers, and downcasts for code that knows the type.
#pragma once

#include <string_view>
#include <typeinfo>

#include "vexil-core/chunked_array/logical/logical.h"
#include "vexil-core/series/series.h"

namespace vexil {

namespace detail {
/// Returns SchemaMismatch "invalid series dtype: expected `{expected}`, got `{dtype}` for series with name `{name}`".
EngineError series_view_mismatch(std::string_view expected, const Series& s);
}  // namespace detail

/// Returns the typed column of `s` when its DataType tag is `tag`, else the view's SchemaMismatch naming
/// `expected`. The pointer borrows from `s` and lives no longer than the Series object.
template <class Col>
Result<const Col*> series_as_column(const Series& s, DTag tag, std::string_view expected) {
  if (!s.dtype().is(tag) || s.impl().payload_type() != typeid(Col)) return detail::series_view_mismatch(expected, s);
  return static_cast<const Col*>(s.impl().payload());
}

inline Result<const BooleanColumn*> series_as_boolean(const Series& s) {
  return series_as_column<BooleanColumn>(s, DTag::Boolean, "Boolean");
}
/// No Series of UInt8 exists, so this view always fails on a real Series.
inline Result<const UInt8Column*> series_as_uint8(const Series& s) {
  return series_as_column<UInt8Column>(s, DTag::UInt8, "UInt8");
}
/// No Series of UInt16 exists, so this view always fails on a real Series.
inline Result<const UInt16Column*> series_as_uint16(const Series& s) {
  return series_as_column<UInt16Column>(s, DTag::UInt16, "UInt16");
}
inline Result<const UInt32Column*> series_as_uint32(const Series& s) {
  return series_as_column<UInt32Column>(s, DTag::UInt32, "UInt32");
}
inline Result<const UInt64Column*> series_as_uint64(const Series& s) {
  return series_as_column<UInt64Column>(s, DTag::UInt64, "UInt64");
}
inline Result<const Int8Column*> series_as_int8(const Series& s) {
  return series_as_column<Int8Column>(s, DTag::Int8, "Int8");
}
inline Result<const Int16Column*> series_as_int16(const Series& s) {
  return series_as_column<Int16Column>(s, DTag::Int16, "Int16");
}
inline Result<const Int32Column*> series_as_int32(const Series& s) {
  return series_as_column<Int32Column>(s, DTag::Int32, "Int32");
}
inline Result<const Int64Column*> series_as_int64(const Series& s) {
  return series_as_column<Int64Column>(s, DTag::Int64, "Int64");
}
inline Result<const Float32Column*> series_as_float32(const Series& s) {
  return series_as_column<Float32Column>(s, DTag::Float32, "Float32");
}
inline Result<const Float64Column*> series_as_float64(const Series& s) {
  return series_as_column<Float64Column>(s, DTag::Float64, "Float64");
}
inline Result<const StringColumn*> series_as_string(const Series& s) {
  return series_as_column<StringColumn>(s, DTag::String, "String");
}
inline Result<const BinaryColumn*> series_as_binary(const Series& s) {
  return series_as_column<BinaryColumn>(s, DTag::Binary, "Binary");
}
inline Result<const BinaryOffsetColumn*> series_as_binary_offset(const Series& s) {
  return series_as_column<BinaryOffsetColumn>(s, DTag::BinaryOffset, "BinaryOffset");
}
inline Result<const NullColumn*> series_as_null(const Series& s) {
  return series_as_column<NullColumn>(s, DTag::Null, "Null");
}
/// The temporal views: a Datetime of any unit and zone, a Duration of any unit.
inline Result<const DateColumn*> series_as_date(const Series& s) {
  return series_as_column<DateColumn>(s, DTag::Date, "Date");
}
inline Result<const DatetimeColumn*> series_as_datetime(const Series& s) {
  return series_as_column<DatetimeColumn>(s, DTag::Datetime, "Datetime");
}
inline Result<const DurationColumn*> series_as_duration(const Series& s) {
  return series_as_column<DurationColumn>(s, DTag::Duration, "Duration");
}
inline Result<const TimeColumn*> series_as_time(const Series& s) {
  return series_as_column<TimeColumn>(s, DTag::Time, "Time");
}
/// Returns the List column of a List Series of any inner type.
inline Result<const ListColumn*> series_as_list(const Series& s) {
  return series_as_column<ListColumn>(s, DTag::List, "List");
}
/// Returns the List column when `s` is a List Series, else nothing.
inline const ListColumn* series_try_as_list(const Series& s) {
  if (!s.dtype().is(DTag::List) || s.impl().payload_type() != typeid(ListColumn)) return nullptr;
  return static_cast<const ListColumn*>(s.impl().payload());
}
/// The column of codes and categories behind a Categorical or Enum Series (defined by the categorical layer).
struct CategoricalColumn;
/// Returns the typed column of a Categorical or Enum Series, or SchemaMismatch "invalid series dtype: expected
/// `Enum | Categorical`, got `{}` for series with name `{}`".
Result<const CategoricalColumn*> series_as_categorical(const Series& s);

/// The row-index view: a UInt32 Series.
inline Result<const IdxColumn*> series_as_row_idx(const Series& s) { return series_as_uint32(s); }

/// Returns the typed column behind `impl`; another payload type is a broken invariant and panics with
/// "implementation error, cannot get ref {wanted} from {actual}" (both DataTypes in their debug form).
template <class Col>
const Col& downcast_series(const SeriesImpl& impl, const DataType& wanted) {
  if (impl.payload_type() != typeid(Col)) {
    panic(fmt::format("implementation error, cannot get ref {} from {}", wanted.debug(), impl.dtype().debug()));
  }
  return *static_cast<const Col*>(impl.payload());
}

/// Returns the typed column of a ChunkedColumn-backed Series (the wanted type named after T's DataType).
template <ColumnTag T>
const ChunkedColumn<T>& downcast_series(const Series& s) {
  return downcast_series<ChunkedColumn<T>>(s.impl(), T::dtype());
}

}  // namespace vexil
