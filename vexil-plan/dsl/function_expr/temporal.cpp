/*
 * Evaluates temporal expressions by sending one kind and its input columns to the matching column
 * kernel. The dispatcher tries three stages in order: calendar and clock fields, duration totals,
 * then a switch over the remaining kinds. The first two stages depend on small mapping functions
 * whose empty result means "not mine, go on". The helpers check the type tag before they take a
 * typed view of a Series, and wrap the kernel's result back into a Series or Column. Nothing is
 * shared between calls, and errors travel back through `Result`.
 */
#include "vexil-plan/dsl/function_expr/temporal.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "vexil-core/chunked_array/temporal/fields.h"
#include "vexil-core/chunked_array/temporal/from_parts.h"
#include "vexil-core/chunked_array/temporal/temporal.h"
#include "vexil-core/chunked_array/temporal/to_string.h"
#include "vexil-core/chunked_array/temporal/truncate.h"
#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/implementations/temporal.h"
#include "vexil-core/series/ops/duration.h"
#include "vexil-error/macros.h"

namespace vexil::plan {

namespace {

using T = FunctionKind::Temporal;

EngineError not_supported(std::string_view op, const DataType& t) {
  return EngineError::invalid_operation("`{}` operation not supported for dtype `{}`", op, t.display());
}

// A calendar or clock field of a Date, Datetime or Time Series.
Result<Series> field_of(const Series& s, CalendarField f) {
  const DataType& t = s.dtype();
  // A Date has no time of day, so the clock fields are refused here by name before `date_field` is
  // called. The double dereference unwraps the Result and then the pointer; it is valid only
  // because the tag was tested first, and the same holds for the branches below.
  if (t.is(DTag::Date)) {
    switch (f) {
      case CalendarField::Hour:
      case CalendarField::Minute:
      case CalendarField::Second:
      case CalendarField::Nanosecond: return not_supported(calendar_field_name(f), t);
      default: return date_field(**series_as_date(s), f);
    }
  }
  if (t.is(DTag::Datetime)) return datetime_field(**series_as_datetime(s), f);
  if (t.is(DTag::Time)) return time_field(**series_as_time(s), f);
  return not_supported(calendar_field_name(f), t);
}

// Maps a kind to the field that has to be read. An empty result tells the dispatcher to try the
// next stage, so a new field kind must be added here to be found.
std::optional<CalendarField> calendar_field_of(T k) {
  switch (k) {
    case T::Millennium: return CalendarField::Millennium;
    case T::Century: return CalendarField::Century;
    case T::Year: return CalendarField::Year;
    case T::IsLeapYear: return CalendarField::IsLeapYear;
    case T::IsoYear: return CalendarField::IsoYear;
    case T::Quarter: return CalendarField::Quarter;
    case T::Month: return CalendarField::Month;
    case T::Week: return CalendarField::Week;
    case T::WeekDay: return CalendarField::Weekday;
    case T::Day: return CalendarField::Day;
    case T::OrdinalDay: return CalendarField::OrdinalDay;
    case T::Hour: return CalendarField::Hour;
    case T::Minute: return CalendarField::Minute;
    case T::Second: return CalendarField::Second;
    // All three subsecond kinds read the nanosecond field; `call_temporal_function` divides it
    // afterwards for milliseconds and microseconds.
    case T::Millisecond:
    case T::Microsecond:
    case T::Nanosecond: return CalendarField::Nanosecond;
    default: return std::nullopt;
  }
}

// Works like `calendar_field_of`, for the totals of a Duration; empty for every other kind.
std::optional<DurationTotal> total_of(T k) {
  switch (k) {
    case T::TotalDays: return DurationTotal::Days;
    case T::TotalHours: return DurationTotal::Hours;
    case T::TotalMinutes: return DurationTotal::Minutes;
    case T::TotalSeconds: return DurationTotal::Seconds;
    case T::TotalMilliseconds: return DurationTotal::Milliseconds;
    case T::TotalMicroseconds: return DurationTotal::Microseconds;
    case T::TotalNanoseconds: return DurationTotal::Nanoseconds;
    default: return std::nullopt;
  }
}

EngineError round_refusal(const DataType& t) {
  return EngineError::invalid_operation("`round` operation not supported for dtype `{}` (expected: date/datetime)",
                                        t.display());
}

// A scalar column or one with fewer than two rows is sorted by definition, so its stored flag is
// not consulted.
Sortedness input_sortedness(const Column& c) {
  if (c.is_scalar() || c.len() < 2) return Sortedness::Ascending;
  return column_is_sorted_flag(c);
}

// Shared body of truncate and round, which differ in the kernel called and in the sorted flag:
// only truncation carries the input's flag over. `every_col` must be a String column, and that is
// checked before the type of `values`.
Result<Column> truncate_or_round(const Column& values, const Column& every_col, bool truncate) {
  VEXIL_ASSIGN_OR_RETURN(const StringColumn* every, series_as_string(every_col.materialized_series()));
  const Series& s = values.materialized_series();
  std::optional<Series> out;
  if (s.dtype().is(DTag::Date)) {
    const DateColumn& d = **series_as_date(s);
    VEXIL_ASSIGN_OR_RETURN(DateColumn r, truncate ? date_truncate(d, *every) : date_round(d, *every));
    out = wrap_logical_as_series(std::move(r));
  } else if (s.dtype().is(DTag::Datetime)) {
    const DatetimeColumn& d = **series_as_datetime(s);
    VEXIL_ASSIGN_OR_RETURN(DatetimeColumn r, truncate ? datetime_truncate(d, *every) : datetime_round(d, *every));
    out = wrap_logical_as_series(std::move(r));
  } else {
    return round_refusal(s.dtype());
  }
  Column result = column_from_series(std::move(*out));
  if (truncate && !result.is_scalar()) column_set_sorted_flag(result, input_sortedness(values));
  return result;
}

// A component cast to `dtype` and viewed as its typed column, widened to `n` rows when shorter.
template <class Tag>
Result<ChunkedColumn<Tag>> component(const Column& c, const DataType& dtype, size_t n, bool strict) {
  // With `strict` a value that cannot be cast is an error; `replace_parts` asks for that, while
  // `datetime_function` uses the non-strict cast. Passing `n` = 0 switches the widening off, since
  // no length is below zero.
  VEXIL_ASSIGN_OR_RETURN(Column cast, strict ? column_strict_cast(c, dtype) : column_cast(c, dtype));
  if (cast.len() < n) cast = column_new_from_index(cast, n);
  return downcast_series<Tag>(cast.materialized_series());
}

Result<Int32Column> micro_to_nanos(const Column& c, size_t n, bool strict) {
  VEXIL_ASSIGN_OR_RETURN(Column cast, strict ? column_strict_cast(c, DataType::int32()) : column_cast(c, DataType::int32()));
  // The scaling happens in Int32: 250000 microseconds become 250000000 nanoseconds. A full
  // subsecond part of 999999 still fits as 999999000; the largest input whose product fits is
  // 2147483.
  VEXIL_ASSIGN_OR_RETURN(Column ns, column_mul_scalar(std::move(cast), int32_t(1000)));
  if (ns.len() < n) ns = column_new_from_index(ns, n);
  return downcast_series<Int32Type>(ns.materialized_series());
}

// Expects the values at index 0, year, month and day at 1 to 3, and hour, minute, second and
// microsecond at 4 to 7. The components keep their own lengths (`n` = 0), so matching them to the
// values is left to the replace kernels.
Result<Column> replace_parts(std::span<Column> in) {
  const Series& s = in[0].materialized_series();
  const size_t n = s.len();
  VEXIL_ASSIGN_OR_RETURN(const Int32Column year, component<Int32Type>(in[1], DataType::int32(), 0, true));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column month, component<Int8Type>(in[2], DataType::int8(), 0, true));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column day, component<Int8Type>(in[3], DataType::int8(), 0, true));
  // Dates return before inputs 4 to 7 are touched, so the clock components are neither cast nor
  // checked for them.
  if (s.dtype().is(DTag::Date)) {
    VEXIL_ASSIGN_OR_RETURN(DateColumn r, date_replace(**series_as_date(s), year, month, day));
    return column_from_series(wrap_logical_as_series(std::move(r)));
  }
  if (!s.dtype().is(DTag::Datetime)) return round_refusal(s.dtype());
  (void)n;
  VEXIL_ASSIGN_OR_RETURN(const Int8Column hour, component<Int8Type>(in[4], DataType::int8(), 0, true));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column minute, component<Int8Type>(in[5], DataType::int8(), 0, true));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column second, component<Int8Type>(in[6], DataType::int8(), 0, true));
  VEXIL_ASSIGN_OR_RETURN(const Int32Column nanos, micro_to_nanos(in[7], 0, true));
  VEXIL_ASSIGN_OR_RETURN(DatetimeColumn r, datetime_replace(**series_as_datetime(s), year, month, day, hour, minute,
                                                            second, nanos));
  return column_from_series(wrap_logical_as_series(std::move(r)));
}

Result<Column> datetime_function(const FunctionKind& kind, std::span<Column> in) {
  const NameStr name("datetime");
  size_t n = 0;
  bool any_empty = false;
  for (const Column& c : in) {
    n = std::max(n, c.len());
    any_empty = any_empty || c.len() == 0;
  }
  // Checked before the empty case, so a time zone is an error even when there are no rows to
  // build.
  if (kind.zone) {
    return EngineError::compute(
        "cannot make use of the `time_zone` argument without the 'timezones' feature enabled.");
  }
  // One empty component makes the whole result empty, whatever the length of the others. It must
  // be handled before the length check, which would otherwise reject lengths such as 0 and 3.
  if (any_empty) return column_from_series(series_full_null(name, 0, DataType::datetime(kind.unit)));
  // Components of another length than the longest must have one row.
  for (const Column& c : in) {
    // `component` widens anything shorter than `n`, so a wrong length has to be caught here.
    // Lengths 1, 3 and 2 give n = 3: the 1 is accepted and later repeated, the 2 is the error "got
    // 3 and 2".
    if (c.len() != 1 && c.len() != n) {
      return EngineError::invalid_operation(
          "cannot do a binary operation on columns of different lengths: got {} and {}", n, c.len());
    }
  }
  VEXIL_ASSIGN_OR_RETURN(const Int32Column year, component<Int32Type>(in[0], DataType::int32(), n, false));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column month, component<Int8Type>(in[1], DataType::int8(), n, false));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column day, component<Int8Type>(in[2], DataType::int8(), n, false));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column hour, component<Int8Type>(in[3], DataType::int8(), n, false));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column minute, component<Int8Type>(in[4], DataType::int8(), n, false));
  VEXIL_ASSIGN_OR_RETURN(const Int8Column second, component<Int8Type>(in[5], DataType::int8(), n, false));
  VEXIL_ASSIGN_OR_RETURN(const Int32Column nanos, micro_to_nanos(in[6], n, false));
  VEXIL_ASSIGN_OR_RETURN(DatetimeColumn r, datetime_from_parts(year, month, day, hour, minute, second, nanos, kind.unit,
                                                               std::nullopt, name));
  return Column(wrap_logical_as_series(std::move(r)));
}

}  // namespace

Result<Series> series_timestamp(const Series& s, TimeUnit unit) {
  const DataType& t = s.dtype();
  // Refused up front so that these types never reach the generic cast below.
  if (t.is(DTag::Duration) || t.is(DTag::Time)) return not_supported("timestamp", t);
  Series dt = s;
  // A Datetime only changes its unit; other types go through a non-strict cast to Datetime. Taking
  // the physical values then leaves the bare count: one day after the epoch is 86400000 in
  // milliseconds.
  if (t.is(DTag::Datetime)) {
    dt = wrap_logical_as_series(datetime_cast_time_unit(**series_as_datetime(s), unit));
  } else {
    VEXIL_ASSIGN_OR_RETURN(dt, series_cast(s, DataType::datetime(unit), CastMode::NonStrict));
  }
  return series_to_physical(dt);
}

Result<Column> call_temporal_function(const FunctionKind& kind, std::span<Column> inputs) {
  const T k = kind.temporal_kind();
  if (const std::optional<CalendarField> f = calendar_field_of(k)) {
    VEXIL_ASSIGN_OR_RETURN(Series out, field_of(inputs[0].materialized_series(), *f));
    // The field arrives as Int32 nanoseconds and is cut down by integer division: 123456789 gives
    // 123 for milliseconds and 123456 for microseconds.
    if (k == T::Millisecond || k == T::Microsecond) {
      const int32_t div = k == T::Millisecond ? 1'000'000 : 1'000;
      out = wrap_column_as_series(map_column_values<Int32Type>(
          downcast_series<Int32Type>(out), [div](int32_t ns) { return std::optional<int32_t>(ns / div); }));
    }
    return Column(std::move(out));
  }
  // Totals exist only for Duration input; for another type the error of `series_as_duration` is
  // returned.
  if (const std::optional<DurationTotal> total = total_of(k)) {
    VEXIL_ASSIGN_OR_RETURN(const DurationColumn* d, series_as_duration(inputs[0].materialized_series()));
    return Column(wrap_column_as_series(duration_total(*d, *total)));
  }
  const Column& first = inputs[0];
  const DataType t = first.dtype();
  switch (k) {
    case T::Time:
      // A column that already has the target type is returned as it is; apart from that only
      // Datetime is accepted. The Date case follows the same pattern.
      if (t.is(DTag::Time)) return first;
      if (!t.is(DTag::Datetime)) return EngineError::compute("expected Datetime or Time, got {}", t.display());
      return column_cast(first, DataType::time());
    case T::Date:
      if (t.is(DTag::Date)) return first;
      if (!t.is(DTag::Datetime)) return EngineError::compute("expected Datetime or Date, got {}", t.display());
      return column_cast(first, DataType::date());
    case T::Datetime:
      if (!t.is(DTag::Datetime)) return EngineError::compute("expected Datetime, got {}", t.display());
      // The target type is built from the input's unit alone, so the unit is kept and no time zone
      // is passed on.
      return column_cast(first, DataType::datetime(t.time_unit()));
    case T::Duration: return duration_from_components(inputs, kind.unit);
    case T::ToString: {
      // Without a format the text "iso" is handed on as the format.
      VEXIL_ASSIGN_OR_RETURN(Series out, temporal_to_string(first.materialized_series(), kind.format.value_or("iso")));
      return Column(std::move(out));
    }
    case T::CastTimeUnit:
    case T::WithTimeUnit: {
      const Series& s = first.materialized_series();
      if (t.is(DTag::Datetime)) {
        // A copy is needed because `datetime_with_time_unit` changes its argument in place,
        // whereas the cast returns a new column. The Duration branch copies for the same reason.
        DatetimeColumn c = **series_as_datetime(s);
        if (k == T::CastTimeUnit) return Column(wrap_logical_as_series(datetime_cast_time_unit(c, kind.unit)));
        datetime_with_time_unit(c, kind.unit);
        return Column(wrap_logical_as_series(std::move(c)));
      }
      if (t.is(DTag::Duration)) {
        DurationColumn c = **series_as_duration(s);
        if (k == T::CastTimeUnit) return Column(wrap_logical_as_series(duration_cast_time_unit(c, kind.unit)));
        duration_with_time_unit(c, kind.unit);
        return Column(wrap_logical_as_series(std::move(c)));
      }
      return EngineError::compute("dtype `{}` has no time unit", t.display());
    }
    case T::Timestamp: {
      VEXIL_ASSIGN_OR_RETURN(Series out, series_timestamp(first.materialized_series(), kind.unit));
      return Column(std::move(out));
    }
    case T::Truncate: return truncate_or_round(first, inputs[1], true);
    case T::Round: return truncate_or_round(first, inputs[1], false);
    case T::Replace: return replace_parts(inputs);
    case T::Combine: {
      if (!t.is(DTag::Date) && !t.is(DTag::Datetime)) {
        return EngineError::compute("expected Date or Datetime, got {}", t.display());
      }
      // Casting to Date first drops the time of day, so a Datetime at 18:30 combined with 07:15
      // gives 07:15 on the same day. Both operands of the addition are brought to `kind.unit` so
      // that their counts match.
      VEXIL_ASSIGN_OR_RETURN(const Column date, column_cast(first, DataType::date()));
      VEXIL_ASSIGN_OR_RETURN(const Column start, column_cast(date, DataType::datetime(kind.unit)));
      VEXIL_ASSIGN_OR_RETURN(const Column time, column_cast(inputs[1], DataType::duration(kind.unit)));
      return column_add(start, time);
    }
    case T::DatetimeFunction: return datetime_function(kind, inputs);
    default: break;
  }
  // Field and total kinds have returned before the switch and each remaining temporal kind has a
  // case, so only a kind that is not temporal could get here.
  VEXIL_UNREACHABLE();
}

}  // namespace vexil::plan
