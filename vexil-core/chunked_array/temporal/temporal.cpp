/// The temporal cast matrix, time-unit changes, Duration totals, clock fields and temporal texts.
#include "vexil-core/chunked_array/temporal/temporal.h"

#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/chunked_array/cast.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/chunked_array/temporal/to_string.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/implementations/temporal.h"
#include "vexil-error/macros.h"

namespace vexil {

using arrow::floor_div;
using arrow::floor_mod;

// Converts temporal columns by arithmetic on the integers beneath them, with the type carrying the
// unit and zone. A cast tries text where the type has a text form, then numeric targets, then the
// temporal pairs, and ends in an error for the rest. Unit changes, totals and clock fields map
// each value through a function that may return nothing, which makes the row null. Instants round
// down and durations round toward zero, so the two kinds must not share a rounding path.
int64_t units_per_second(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Nanoseconds: return 1'000'000'000;
    case TimeUnit::Microseconds: return 1'000'000;
    case TimeUnit::Milliseconds: return 1000;
  }
  return 1000;
}
int64_t units_per_minute(TimeUnit unit) { return 60 * units_per_second(unit); }
int64_t units_per_hour(TimeUnit unit) { return 3600 * units_per_second(unit); }
// The division is exact for all three units: 1, 1000 or 1000000.
int64_t nanoseconds_per_unit(TimeUnit unit) { return 1'000'000'000 / units_per_second(unit); }

namespace {

// Reports overflow as an empty result, which the column mapping turns into a null instead of a
// wrapped number.
std::optional<int64_t> checked_mul(int64_t v, int64_t factor) {
  int64_t r = 0;
  if (__builtin_mul_overflow(v, factor, &r)) return std::nullopt;
  return r;
}

// Converts a count between units: up by a checked multiplication (null on overflow), down by `floor` (instants)
// or truncation (durations).
Int64Column rescale_values(const Int64Column& values, TimeUnit from, TimeUnit to, bool floor) {
  const int64_t f = units_per_second(from);
  const int64_t t = units_per_second(to);
  if (t >= f) {
    const int64_t factor = t / f;
    return map_column_values<Int64Type>(values, [=](int64_t v) { return checked_mul(v, factor); });
  }
  const int64_t divisor = f / t;
  if (floor) return map_column_values<Int64Type>(values, [=](int64_t v) { return std::optional(floor_div(v, divisor)); });
  return map_column_values<Int64Type>(values, [=](int64_t v) { return std::optional(v / divisor); });
}

EngineError unsupported(const DataType& from, const DataType& to) {
  return EngineError::invalid_operation("casting from {} to {} not supported", from.debug(), to.debug());
}

// Besides the numeric types this admits Int128 and the not yet resolved integer and float types,
// so they take the physical cast too.
bool numeric_target(const DataType& t) {
  return t.is_numeric() || t.is(DTag::Int128) || t.is_unknown_of(UnknownTag::Int) ||
         t.is_unknown_of(UnknownTag::Float);
}

// The order flags of `from` carried to `out` when the conversion kept every value.
template <class P>
Series keep_order(const P& from, Series out) {
  // Scaling by a positive factor and flooring both keep the order of values, but a value that
  // overflowed into a null may break the sorted layout. An equal null count shows that none was
  // added, so only then is the flag copied.
  if (out.null_count() == from.null_count()) {
    const uint32_t word = flags_with_sortedness(out.flags(), from.is_sorted_flag());
    series_inner_mut(out).write_flags(word);
  }
  return out;
}

Result<Series> text_series(Result<StringColumn> text) {
  VEXIL_TRY(text);
  return wrap_column_as_series(std::move(*text));
}

template <class P>
Result<Series> physical_cast(const P& physical, const DataType& target, CastMode mode) {
  // `mode` matters only on this path; the temporal pairs ignore it and turn overflow into null in
  // every mode.
  return chunked_cast_numeric(as_physical_column(P(physical)), target, mode);
}

}  // namespace

Result<Series> date_cast(const DateColumn& column, const DataType& target, CastMode mode) {
  const DataType& own = column.logical_dtype();
  if (target.is(DTag::String)) return text_series(date_to_string(column, "%Y-%m-%d"));
  if (numeric_target(target)) return physical_cast(column.physical, target, mode);
  switch (target.tag()) {
    case DTag::Date:
      return wrap_logical_as_series(column);
    case DTag::Datetime: {
      const int64_t per_day = units_per_day(target.time_unit());
      // The day is widened to 64 bits before multiplying. In nanoseconds the product still
      // overflows beyond day 106751, and such rows become null.
      Int64Column v = map_column_values<Int64Type>(column.physical,
                                                   [=](int32_t d) { return checked_mul(int64_t(d), per_day); });
      return keep_order(column.physical, wrap_logical_as_series(datetime_column_from_int64(
                                             std::move(v), target.time_unit(), target.time_zone())));
    }
    default:
      return unsupported(own, target);
  }
}

Result<Series> datetime_cast(const DatetimeColumn& column, const DataType& target, CastMode mode) {
  const DataType& own = column.logical_dtype();
  const TimeUnit u = own.time_unit();
  if (target.is(DTag::String)) return text_series(datetime_to_string(column, "iso"));
  if (numeric_target(target)) return physical_cast(column.physical, target, mode);
  switch (target.tag()) {
    case DTag::Date: {
      const int64_t per_day = units_per_day(u);
      Int32Column days = map_column_values<Int32Type>(column.physical, [=](int64_t v) -> std::optional<int32_t> {
        // Flooring places instants before 1970 on the right day: -1 ms gives day -1, where
        // truncation would give day 0.
        const int64_t d = floor_div(v, per_day);
        // Only millisecond columns can reach this limit; 64-bit counts of microseconds or
        // nanoseconds span too few days to leave the 32-bit range.
        if (d < INT32_MIN || d > INT32_MAX) return std::nullopt;
        return static_cast<int32_t>(d);
      });
      return keep_order(column.physical, wrap_logical_as_series(date_column_from_int32(std::move(days))));
    }
    case DTag::Datetime: {
      // With equal units the integers stay as they are, and only the zone in the type is taken
      // from the target.
      if (target.time_unit() == u) {
        return wrap_logical_as_series(datetime_column_from_int64(column.physical, u, target.time_zone()));
      }
      Int64Column v = rescale_values(column.physical, u, target.time_unit(), true);
      return keep_order(column.physical, wrap_logical_as_series(datetime_column_from_int64(
                                             std::move(v), target.time_unit(), target.time_zone())));
    }
    case DTag::Time: {
      const int64_t per_day = units_per_day(u);
      const int64_t ns = nanoseconds_per_unit(u);
      // The floored remainder is never negative: -1 ms becomes 86399999 ms, or 23:59:59.999. It is
      // below one day, so the multiplication to nanoseconds cannot overflow. The order flag is not
      // carried over, since times of day start again at each midnight.
      Int64Column v = map_column_values<Int64Type>(
          column.physical, [=](int64_t x) { return std::optional<int64_t>(floor_mod(x, per_day) * ns); });
      return wrap_logical_as_series(time_column_from_int64(std::move(v)));
    }
    default:
      return unsupported(own, target);
  }
}

Result<Series> duration_cast(const DurationColumn& column, const DataType& target, CastMode mode) {
  const DataType& own = column.logical_dtype();
  if (numeric_target(target)) return physical_cast(column.physical, target, mode);
  if (target.is(DTag::Duration)) return wrap_logical_as_series(duration_cast_time_unit(column, target.time_unit()));
  return unsupported(own, target);
}

Result<Series> time_cast(const TimeColumn& column, const DataType& target, CastMode mode) {
  const DataType& own = column.logical_dtype();
  if (target.is(DTag::String)) return text_series(time_to_string(column, "%T"));
  if (numeric_target(target)) return physical_cast(column.physical, target, mode);
  switch (target.tag()) {
    case DTag::Time:
      return wrap_logical_as_series(column);
    case DTag::Duration: {
      // The count is first labelled as nanoseconds, the unit of a Time, and then converted, so
      // coarser targets truncate like any other Duration.
      DurationColumn ns = duration_column_from_int64(column.physical, TimeUnit::Nanoseconds);
      return wrap_logical_as_series(duration_cast_time_unit(ns, target.time_unit()));
    }
    case DTag::Datetime:
      return EngineError::invalid_operation("casting from {} to {} not supported; consider using `dt.combine`",
                                            own.debug(), target.debug());
    default:
      return unsupported(own, target);
  }
}

DatetimeColumn datetime_cast_time_unit(const DatetimeColumn& column, TimeUnit unit) {
  const DataType& own = column.logical_dtype();
  if (own.time_unit() == unit) return column;
  return datetime_column_from_int64(rescale_values(column.physical, own.time_unit(), unit, true), unit,
                                    own.time_zone());
}

DurationColumn duration_cast_time_unit(const DurationColumn& column, TimeUnit unit) {
  const TimeUnit own = column.logical_dtype().time_unit();
  if (own == unit) return column;
  return duration_column_from_int64(rescale_values(column.physical, own, unit, false), unit);
}

// Changes what the stored numbers mean: a value of 1000 labelled milliseconds is one second, and
// relabelled as microseconds it is one millisecond. Use `datetime_cast_time_unit` to keep the
// instant.
void datetime_with_time_unit(DatetimeColumn& column, TimeUnit unit) {
  column.dtype = DataType::datetime(unit, column.logical_dtype().time_zone());
}

void duration_with_time_unit(DurationColumn& column, TimeUnit unit) { column.dtype = DataType::duration(unit); }

// Each case sets a divisor or a factor and leaves the other at 1. Hours of -5400000 ms (minus 90
// minutes) divide by 3600000 and truncate to -1.
Int64Column duration_total(const DurationColumn& column, DurationTotal total) {
  const TimeUnit u = column.logical_dtype().time_unit();
  const int64_t second = units_per_second(u);
  int64_t divisor = 1;
  int64_t factor = 1;
  switch (total) {
    case DurationTotal::Days: divisor = units_per_day(u); break;
    case DurationTotal::Hours: divisor = 3600 * second; break;
    case DurationTotal::Minutes: divisor = 60 * second; break;
    case DurationTotal::Seconds: divisor = second; break;
    case DurationTotal::Milliseconds: divisor = second / 1000; break;
    case DurationTotal::Microseconds:
      // Milliseconds are the one unit coarser than the target here, so they multiply by 1000,
      // while nanoseconds divide by 1000 and microseconds keep a divisor of 1.
      if (second >= 1'000'000) divisor = second / 1'000'000; else factor = 1'000'000 / second;
      break;
    case DurationTotal::Nanoseconds: factor = 1'000'000'000 / second; break;
  }
  // The column already counts in the requested unit, so its values are returned without a pass
  // over them.
  if (divisor == 1 && factor == 1) return column.physical;
  if (factor != 1) return map_column_values<Int64Type>(column.physical, [=](int64_t v) { return checked_mul(v, factor); });
  return map_column_values<Int64Type>(column.physical, [=](int64_t v) { return std::optional(v / divisor); });
}

Series time_clock_field(const TimeColumn& column, ClockField field) {
  // The range test runs before any narrowing, so the casts to Int8 see at most 59. Out-of-range
  // rows become null here, whereas `time_field` reports them as an error.
  auto in_day = [](int64_t v) { return v >= 0 && v < arrow::kNanosPerDay; };
  switch (field) {
    case ClockField::Hour:
      return wrap_column_as_series(map_column_values<Int8Type>(column.physical, [&](int64_t v) {
        return in_day(v) ? std::optional(int8_t(v / 3'600'000'000'000)) : std::nullopt;
      }));
    case ClockField::Minute:
      // Whole minutes since midnight, reduced to the hour: 45296000000007 ns is 754 minutes, and
      // 754 % 60 gives minute 34 of 12:34:56.
      return wrap_column_as_series(map_column_values<Int8Type>(column.physical, [&](int64_t v) {
        return in_day(v) ? std::optional(int8_t(v / 60'000'000'000 % 60)) : std::nullopt;
      }));
    case ClockField::Second:
      return wrap_column_as_series(map_column_values<Int8Type>(column.physical, [&](int64_t v) {
        return in_day(v) ? std::optional(int8_t(v / 1'000'000'000 % 60)) : std::nullopt;
      }));
    case ClockField::Nanosecond:
      break;
  }
  // Nanoseconds are handled outside the switch because they need Int32. The result is the part
  // below one second, 7 for 45296000000007.
  return wrap_column_as_series(map_column_values<Int32Type>(column.physical, [&](int64_t v) {
    return in_day(v) ? std::optional(int32_t(v % 1'000'000'000)) : std::nullopt;
  }));
}

}  // namespace vexil
