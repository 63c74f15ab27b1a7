/// Constructors of the temporal LogicalColumns over their physical integer columns.
#include "vexil-core/chunked_array/logical/logical.h"

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-error/panic.h"

namespace vexil {

// Builds temporal columns by pairing an integer column, its type set back to the physical one,
// with a logical type. Date and Time leave the type slot empty and use the shared constants here;
// Datetime and Duration must fill it, as logical_dtype() panics without it. Only Time looks at the
// values.
const DataType& date_dtype_constant() {
  static const DataType kDate = DataType::date();
  return kDate;
}

const DataType& time_dtype_constant() {
  static const DataType kTime = DataType::time();
  return kTime;
}

DateColumn date_column_from_int32(Int32Column column) {
  return DateColumn{std::nullopt, as_physical_column(std::move(column))};
}

TimeColumn time_column_from_int64(Int64Column column) {
  column = as_physical_column(std::move(column));
  ChunkVec& chunks = column.chunks_mut();
  const arrow::ArrowDataType time = arrow::ArrowDataType::time64(arrow::TimeUnit::Nanosecond);
  bool changed = false;
  for (arrow::ArrayRef& chunk : chunks) {
    // The cast to a time of day tells which values lie in the day; only its validity is taken.
    Result<arrow::ArrayRef> in_day = compute::cast_array(*chunk, time, false, false);
    if (!in_day) panic(fmt::format("called `Result::unwrap()` on an `Err` value: {}", in_day.error().debug()));
    // Equal counts mean the cast added no null, so the chunk stays. For {5, -1, null} the counts
    // are 2 and 1, and -1 is masked.
    if ((*in_day)->null_count() == chunk->null_count()) continue;
    const arrow::Bitmap* v = (*in_day)->validity();
    chunk = chunk->replace_validity(v ? std::optional<arrow::Bitmap>(*v) : std::nullopt);
    changed = true;
  }
  if (changed) column.recompute_length();
  // Flags may no longer fit the new nulls: ascending {-1, 5, null} becomes {null, 5, null}, whose
  // nulls are no longer one block.
  column.set_flags(0);
  return TimeColumn{std::nullopt, std::move(column)};
}

DatetimeColumn datetime_column_from_int64(Int64Column column, TimeUnit unit, std::optional<NameStr> zone) {
  return DatetimeColumn{DataType::datetime(unit, std::move(zone)), as_physical_column(std::move(column))};
}

DurationColumn duration_column_from_int64(Int64Column column, TimeUnit unit) {
  return DurationColumn{DataType::duration(unit), as_physical_column(std::move(column))};
}

}  // namespace vexil
