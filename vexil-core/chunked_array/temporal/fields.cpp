/// Calendar fields of temporal columns over the Arrow field kernels, with the day-number road of weekdays.
#include "vexil-core/chunked_array/temporal/fields.h"

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/compute/temporal.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/chunked_array/temporal/temporal.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

// Quarter, Century and Millennium have no kernel field of their own here; they ask for the month
// or the year, and field_by_chunk derives the answer from that.
arrow::TemporalField kernel_field(CalendarField f) {
  switch (f) {
    case CalendarField::Year: return arrow::TemporalField::Year;
    case CalendarField::Quarter:
    case CalendarField::Month: return arrow::TemporalField::Month;
    case CalendarField::Day: return arrow::TemporalField::Day;
    case CalendarField::Hour: return arrow::TemporalField::Hour;
    case CalendarField::Minute: return arrow::TemporalField::Minute;
    case CalendarField::Second: return arrow::TemporalField::Second;
    case CalendarField::Nanosecond: return arrow::TemporalField::Nanosecond;
    case CalendarField::Week: return arrow::TemporalField::IsoWeek;
    case CalendarField::Weekday: return arrow::TemporalField::Weekday;
    case CalendarField::OrdinalDay: return arrow::TemporalField::OrdinalDay;
    case CalendarField::IsoYear: return arrow::TemporalField::IsoYear;
    case CalendarField::IsLeapYear: return arrow::TemporalField::IsLeapYear;
    case CalendarField::Century:
    case CalendarField::Millennium: return arrow::TemporalField::Year;
  }
  // Reached only by a value that is none of the cases above.
  return arrow::TemporalField::Year;
}

// Runs the field kernel over every chunk seen as `arrow_type` (buffers shared), one cast chunk alive at a
// time; a quarter is derived from the month.
template <NumericTag T>
Result<Series> field_by_chunk(const ChunkedColumn<T>& physical, const arrow::ArrowDataType& arrow_type,
                              CalendarField field) {
  using N = typename T::Native;
  ChunkVec out;
  out.reserve(physical.n_chunks());
  for (size_t c = 0; c < physical.n_chunks(); ++c) {
    const arrow::PrimitiveArray<N>& chunk = physical.chunk(c);
    // The kernel needs the logical type to read the integers as dates, timestamps or times.
    // Nothing is checked here, so the caller must pass a type stored as N: date32 over 32-bit
    // values, timestamp and time64 over 64-bit ones.
    const auto typed =
        arrow::PrimitiveArray<N>::new_unchecked(arrow_type, chunk.values(), chunk.optional_validity());
    VEXIL_ASSIGN_OR_RETURN(arrow::ArrayRef values, arrow::extract_temporal_field(typed, kernel_field(field)));
    out.push_back(std::move(values));
  }
  const bool from_year = field == CalendarField::Century || field == CalendarField::Millennium;
  // Describes what the kernel returned, before any derivation, so a quarter is still typed as a
  // month at this point.
  const DataType dtype = calendar_field_dtype(field == CalendarField::Quarter ? CalendarField::Month : field);
  // Moves `out` away, so it may run only once; the conditional chain below evaluates a single
  // branch. The tag argument serves only to choose O.
  auto wrap = [&]<ColumnTag O>(O) {
    return wrap_column_as_series(ChunkedColumn<O>::from_name_chunks_dtype(physical.name_str(), std::move(out), dtype));
  };
  // These four branches mirror the types calendar_field_dtype can return. A new type there needs a
  // branch here, or its chunks would be wrapped as Int8.
  Series s = dtype.is(DTag::Int32)   ? wrap(Int32Type{})
             : dtype.is(DTag::Int16) ? wrap(Int16Type{})
             : dtype.is(DTag::Boolean) ? wrap(BooleanType{})
                                       : wrap(Int8Type{});
  if (from_year) {
    // Floor division, so the years 1 to 100 make century 1 and year 0 century 0.
    const int64_t span = field == CalendarField::Century ? 100 : 1000;
    // Year 2000 gives floor(1999 / 100) + 1 = 20 and 2001 gives 21; with a span of 1000, 2001
    // gives 3. Widening first keeps year - 1 from overflowing.
    return wrap_column_as_series(map_column_values<Int32Type>(downcast_series<Int32Type>(s), [span](int32_t year) {
      return std::optional<int32_t>(int32_t(arrow::floor_div(int64_t(year) - 1, span) + 1));
    }));
  }
  if (field != CalendarField::Quarter) return s;
  // Month 4 gives 3 / 3 + 1 = 2 and month 12 gives 11 / 3 + 1 = 4.
  return wrap_column_as_series(map_column_values<Int8Type>(
      downcast_series<Int8Type>(s), [](int8_t month) { return std::optional<int8_t>(int8_t((month - 1) / 3 + 1)); }));
}

}  // namespace

// Sizes follow the ranges: the day of the year reaches 366 and needs 16 bits, nanoseconds need 32,
// and the fields left to the default fit in 8. field_by_chunk wraps the kernel's chunks by this
// answer, so it must agree with the kernel's output type.
DataType calendar_field_dtype(CalendarField field) {
  switch (field) {
    case CalendarField::Year:
    case CalendarField::Nanosecond:
    case CalendarField::IsoYear:
    case CalendarField::Century:
    case CalendarField::Millennium: return DataType::int32();
    case CalendarField::OrdinalDay: return DataType::int16();
    case CalendarField::IsLeapYear: return DataType::boolean();
    default: return DataType::int8();
  }
}

// Monday is 1 and Sunday 7, counted from Monday 1970-01-05, day 4. Day 0 gives -4, lifted to 3, so
// 4 for Thursday. Without the lift, days before that Monday could give zero or negative numbers.
int8_t weekday_of_day_number(int64_t days) {
  int64_t r = (days - 4) % 7;
  if (r < 0) r += 7;
  return static_cast<int8_t>(r + 1);
}

// Flooring matters before the epoch: t = -1 ms belongs to day -1, a Wednesday (3), while plain
// division would give day 0, a Thursday.
int8_t weekday_of_timestamp(int64_t t, int64_t units_per_day) {
  return weekday_of_day_number(arrow::floor_div(t, units_per_day));
}

Result<Series> date_field(const DateColumn& column, CalendarField field) {
  // Plain arithmetic on the day number answers this without the kernel, and so without any
  // calendar limits.
  if (field == CalendarField::Weekday) {
    return wrap_column_as_series(map_column_values<Int8Type>(
        column.physical, [](int32_t d) { return std::optional<int8_t>(weekday_of_day_number(d)); }));
  }
  return field_by_chunk(column.physical, arrow::ArrowDataType::date32(), field);
}

Result<Series> datetime_field(const DatetimeColumn& column, CalendarField field) {
  const DataType& dtype = column.logical_dtype();
  const std::optional<NameStr>& zone = dtype.time_zone();
  // Without a zone, or in UTC, the weekday needs no calendar: the day number is one division away.
  if (field == CalendarField::Weekday && (!zone || zone->view() == "UTC")) {
    const int64_t per_day = units_per_day(dtype.time_unit());
    return wrap_column_as_series(map_column_values<Int8Type>(
        column.physical, [=](int64_t t) { return std::optional<int8_t>(weekday_of_timestamp(t, per_day)); }));
  }
  return field_by_chunk(column.physical, arrow::ArrowDataType::timestamp(time_unit_to_arrow(dtype.time_unit()), zone),
                        field);
}

// A time of day has no date, so only the clock fields reach the kernel. The others are refused
// before a chunk is read, which means an empty column gets the same error.
Result<Series> time_field(const TimeColumn& column, CalendarField field) {
  switch (field) {
    case CalendarField::Hour:
    case CalendarField::Minute:
    case CalendarField::Second:
    case CalendarField::Nanosecond:
      return field_by_chunk(column.physical, arrow::ArrowDataType::time64(arrow::TimeUnit::Nanosecond), field);
    default:
      return std::unexpected(EngineError::invalid_operation("`{}` operation not supported for dtype `time`",
                                                            calendar_field_name(field)));
  }
}

// Each view points at a string literal and stays valid for the whole run. time_field puts these
// names in its error text.
std::string_view calendar_field_name(CalendarField field) {
  switch (field) {
    case CalendarField::Year: return "year";
    case CalendarField::Quarter: return "quarter";
    case CalendarField::Month: return "month";
    case CalendarField::Day: return "day";
    case CalendarField::Hour: return "hour";
    case CalendarField::Minute: return "minute";
    case CalendarField::Second: return "second";
    case CalendarField::Nanosecond: return "nanosecond";
    case CalendarField::Week: return "week";
    case CalendarField::Weekday: return "weekday";
    case CalendarField::OrdinalDay: return "ordinal_day";
    case CalendarField::IsoYear: return "iso_year";
    case CalendarField::IsLeapYear: return "is_leap_year";
    case CalendarField::Century: return "century";
    case CalendarField::Millennium: return "millennium";
  }
  return "year";
}

}  // namespace vexil
