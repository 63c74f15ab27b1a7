/// LogicalColumn: a temporal column as its logical DataType over a physical Int32 or Int64 ChunkedColumn.
#pragma once

#include <optional>
#include <utility>

#include "vexil-core/chunked_array/chunked_array.h"

namespace vexil {

/// The four temporal kinds: each names its physical column tag and its DataType tag.
struct DateKind {
  using Phys = Int32Type;
  static constexpr DTag kTag = DTag::Date;
};
struct DatetimeKind {
  using Phys = Int64Type;
  static constexpr DTag kTag = DTag::Datetime;
};
struct DurationKind {
  using Phys = Int64Type;
  static constexpr DTag kTag = DTag::Duration;
};
struct TimeKind {
  using Phys = Int64Type;
  static constexpr DTag kTag = DTag::Time;
};

template <class K>
concept TemporalKind = std::is_same_v<K, DateKind> || std::is_same_v<K, DatetimeKind> ||
                       std::is_same_v<K, DurationKind> || std::is_same_v<K, TimeKind>;

/// A temporal column: the logical type slot (present for Datetime and Duration, whose unit and zone vary;
/// absent for Date and Time, whose types are fixed) and the physical column, whose Field carries the name and
/// the physical DataType. Nulls are the physical column's. A value type, movable between threads.
template <TemporalKind K>
struct LogicalColumn {
  using Phys = ChunkedColumn<typename K::Phys>;

  std::optional<DataType> dtype;
  Phys physical;

  /// Returns the logical DataType. A Datetime or Duration column without its slot, or with a foreign type
  /// in it, is a broken invariant (panic).
  const DataType& logical_dtype() const;
  /// Returns a column of the same logical type over `physical` (whose own type is the physical one).
  LogicalColumn rewrap(Phys other) const { return LogicalColumn{dtype, std::move(other)}; }
};

using DateColumn = LogicalColumn<DateKind>;
using DatetimeColumn = LogicalColumn<DatetimeKind>;
using DurationColumn = LogicalColumn<DurationKind>;
using TimeColumn = LogicalColumn<TimeKind>;

/// Returns the process-wide constant of a fixed temporal type.
const DataType& date_dtype_constant();
const DataType& time_dtype_constant();

template <TemporalKind K>
const DataType& LogicalColumn<K>::logical_dtype() const {
  if constexpr (std::is_same_v<K, DateKind>) {
    return date_dtype_constant();
  } else if constexpr (std::is_same_v<K, TimeKind>) {
    return time_dtype_constant();
  } else {
    if (!dtype) panic("called `Option::unwrap()` on a `None` value");
    if (!dtype->is(K::kTag)) panic("internal error: entered unreachable code");
    return *dtype;
  }
}

/// Returns `column` with its Field's type set back to the physical type (a column given the logical type
/// by a caller keeps its name and chunks).
template <NumericTag T>
ChunkedColumn<T> as_physical_column(ChunkedColumn<T> column) {
  if (!column.dtype().is(T::kTag)) column.set_dtype(T::dtype());
  return column;
}

/// Returns a Date column over day numbers.
DateColumn date_column_from_int32(Int32Column column);
/// Returns a Time column over nanoseconds since midnight; a value outside one day (negative included) becomes
/// null, its integer staying in the buffer. Chunks whose values all lie in the day are kept as they are.
TimeColumn time_column_from_int64(Int64Column column);
/// Returns a Datetime(unit, zone) column over the values unchanged (no value is checked).
DatetimeColumn datetime_column_from_int64(Int64Column column, TimeUnit unit, std::optional<NameStr> zone);
/// Returns a Duration(unit) column over the values unchanged.
DurationColumn duration_column_from_int64(Int64Column column, TimeUnit unit);

}  // namespace vexil
