/// Temporal texts: format resolution and the chunk-by-chunk texts of Date, Datetime, Time and Duration
/// columns.
#include "vexil-core/chunked_array/temporal/to_string.h"

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/fmt/strftime.h"
#include "vexil-core/fmt/temporal_text.h"
#include "vexil-core/series/downcast.h"
#include "vexil-core/series/implementations/temporal.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace {

// What writing one stored value gave.
enum class Written : uint8_t { Ok, FormatFailed, NoReading };

// Formats the valid values of `column` by `write` (scratch text, stored value) -> Written, one UTF-8
// view array per chunk and one scratch text for the whole column; nulls stay null. A failing value ends
// the call: `format_failed` or `no_reading` gives its error.
template <NumericTag T, class W, class E1, class E2>
Result<StringColumn> texts_by_chunk(const ChunkedColumn<T>& column, W&& write, E1&& format_failed,
                                    E2&& no_reading) {
  ChunkVec out;
  out.reserve(column.n_chunks());
  std::string scratch;
  for (size_t c = 0; c < column.n_chunks(); ++c) {
    const auto& chunk = column.chunk(c);
    const auto* values = chunk.values().data();
    // The null count is taken once per chunk, so a chunk without nulls skips the validity test on
    // each row.
    const bool has_nulls = chunk.null_count() > 0;
    arrow::Utf8ViewBuilder builder = arrow::Utf8ViewBuilder::with_capacity(chunk.len());
    for (size_t i = 0; i < chunk.len(); ++i) {
      // Null rows must be settled before `write` runs: the value beneath a null may be out of
      // range, and its failure would end the call for the whole column.
      if (has_nulls && !chunk.is_valid(i)) {
        builder.push_null();
        continue;
      }
      // One buffer serves all rows, so it is emptied here; otherwise a writer that appends would
      // carry over the text of the previous row.
      scratch.clear();
      switch (write(scratch, values[i])) {
        case Written::Ok: break;
        // The error texts are built by the callables only at this point, so rows that succeed pay
        // nothing for them. Chunks already finished are dropped with `out`.
        case Written::FormatFailed: return format_failed();
        case Written::NoReading: return no_reading();
      }
      builder.push_value(std::string_view(scratch));
    }
    out.push_back(std::make_unique<arrow::Utf8ViewArray>(std::move(builder).finish()));
  }
  return StringColumn::from_chunks(column.name_str(), std::move(out));
}

// Picks as many fraction digits as the unit can hold, so that no stored digit is lost and none is
// invented: three for milliseconds, six for microseconds, nine for nanoseconds.
std::string_view fraction_of(TimeUnit unit) {
  switch (unit) {
    case TimeUnit::Milliseconds: return "%.3f";
    case TimeUnit::Microseconds: return "%.6f";
    case TimeUnit::Nanoseconds: return "%.9f";
  }
  return "%.9f";
}

}  // namespace

Result<std::string> get_strftime_format(std::string_view fmt, const DataType& dtype) {
  if (fmt == "vexil" && !dtype.is(DTag::Duration)) {
    return EngineError::invalid_operation("'vexil' is not a valid `to_string` format for {} dtype expressions",
                                          dtype.display());
  }
  // Texts other than the two iso names pass through unchecked; a bad directive only shows when the
  // format is compiled or written. This also lets "vexil" through for a Duration.
  if (fmt != "iso" && fmt != "iso:strict") return std::string(fmt);
  const std::string_view sep = fmt == "iso" ? " " : "T";
  switch (dtype.tag()) {
    case DTag::Date: return std::string("%F");
    case DTag::Time: return std::string("%T%.f");
    // The parts are joined in reading order. For "iso:strict" on a microsecond column with a zone
    // the result is "%FT%T%.6f%:z"; for "iso" without a zone it is "%F %T%.6f".
    case DTag::Datetime: {
      std::string out = "%F";
      out += sep;
      out += "%T";
      out += fraction_of(dtype.time_unit());
      if (dtype.time_zone()) out += "%:z";
      return out;
    }
    default:
      // A Duration asked for "iso" lands here as well, because it has no strftime form;
      // `duration_to_string` therefore handles its format names itself and never calls this
      // function.
      panic(fmt::format("invalid call to `get_strftime_format`; fmt={}, dtype={}", debug_str(fmt), dtype.display()));
  }
}

Result<StringColumn> date_to_string(const DateColumn& column, std::string_view fmt) {
  const std::string_view used = fmt == "iso" || fmt == "iso:strict" ? std::string_view("%F") : fmt;
  // The format is compiled once, before the first row, and then shared by all rows of all chunks.
  const StrftimeFormat format = StrftimeFormat::compile(used);
  return texts_by_chunk(
      column.physical,
      [&](std::string& out, int32_t days) {
        // The range is tested before the format is tried, so a day outside the calendar reports
        // the date error and not a format error.
        if (days < arrow::kMinCalendarDay || days > arrow::kMaxCalendarDay) return Written::NoReading;
        StrftimeReading r;
        r.days = days;
        // Marks the reading as having no clock part, which is how a format with clock directives
        // comes to fail instead of printing midnight.
        r.has_time = false;
        return format.write(out, r) ? Written::Ok : Written::FormatFailed;
      },
      [&] { return EngineError::compute("cannot format Date with format '{}'", used); },
      [] { return EngineError::compute("out-of-range date"); });
}

Result<StringColumn> datetime_to_string(const DatetimeColumn& column, std::string_view fmt) {
  const DataType& dtype = column.logical_dtype();
  // Resolution happens here, so callers hand over the raw format text; resolving an already
  // resolved text again would leave it unchanged.
  VEXIL_ASSIGN_OR_RETURN(const std::string used, get_strftime_format(fmt, dtype));
  const StrftimeFormat format = StrftimeFormat::compile(used);
  const arrow::TimeUnit unit = time_unit_to_arrow(dtype.time_unit());
  auto no_reading = [] { return EngineError::compute("invalid or out-of-range datetime"); };
  if (!dtype.time_zone()) {
    return texts_by_chunk(
        column.physical,
        [&](std::string& out, int64_t v) {
          const std::optional<arrow::EpochSplit> s = arrow::split_epoch_value(v, unit);
          if (!s) return Written::NoReading;
          // The empty offset tells the format that there is no zone, so a directive that needs one
          // fails and ends in the timezone-naive message.
          const StrftimeReading r{s->days, s->second_of_day, s->nanos, true, true, std::nullopt, {}};
          return format.write(out, r) ? Written::Ok : Written::FormatFailed;
        },
        [&] { return EngineError::compute("cannot format timezone-naive Datetime with format '{}'", used); },
        no_reading);
  }
  // A zoned column shows the local reading of each instant, with the offset and label of its zone.
  VEXIL_ASSIGN_OR_RETURN(const arrow::ZoneSpec zone, arrow::resolve_zone_text(dtype.time_zone()->view()));
  // Kept outside the per-row callable so that the same buffer is reused for each label.
  std::string label;
  return texts_by_chunk(
      column.physical,
      [&](std::string& out, int64_t v) {
        int64_t utc = 0;
        // The call yields the local reading and also fills `utc` with the instant. Offset and
        // label are looked up by that instant, because a local reading alone is ambiguous when
        // clocks go back and the same hour occurs twice.
        const std::optional<arrow::EpochSplit> s = arrow::local_epoch_split(v, unit, &zone, &utc);
        if (!s) return Written::NoReading;
        StrftimeReading r{s->days, s->second_of_day, s->nanos, true, true,
                          static_cast<int32_t>(arrow::zone_offset_at(zone, utc)), {}};
        // The label is built only for formats that print it, which spares the lookup on each row
        // of the others.
        if (format.reads_zone_label()) {
          label.clear();
          arrow::append_zone_label(label, zone, utc);
          r.zone_label = label;
        }
        return format.write(out, r) ? Written::Ok : Written::FormatFailed;
      },
      [&] { return EngineError::compute("cannot format timezone-aware Datetime with format '{}'", used); },
      no_reading);
}

Result<StringColumn> time_to_string(const TimeColumn& column, std::string_view fmt) {
  const std::string_view used = fmt == "iso" || fmt == "iso:strict" ? std::string_view("%T%.9f") : fmt;
  const StrftimeFormat format = StrftimeFormat::compile(used);
  return texts_by_chunk(
      column.physical,
      [&](std::string& out, int64_t v) {
        // A time of day counts nanoseconds from midnight, so the valid range is 0 up to but not
        // including one full day; 86400000000000 is already refused.
        if (v < 0 || v >= arrow::kNanosPerDay) return Written::NoReading;
        StrftimeReading r;
        // The value splits into whole seconds and the rest: 3661500000000 gives second 3661, which
        // is 01:01:01, and 500000000 nanoseconds.
        r.second_of_day = v / arrow::kNanosPerSecond;
        r.nanos = v % arrow::kNanosPerSecond;
        r.has_date = false;
        return format.write(out, r) ? Written::Ok : Written::FormatFailed;
      },
      [&] { return EngineError::compute("cannot format Time with format '{}'", used); },
      [] { return EngineError::compute("invalid time"); });
}

Result<StringColumn> duration_to_string(const DurationColumn& column, std::string_view fmt) {
  const TimeUnit unit = column.logical_dtype().time_unit();
  const bool iso = fmt == "iso" || fmt == "iso:strict";
  // The name is checked before any row, so an unsupported format fails even on an empty or
  // all-null column.
  if (!iso && fmt != "vexil") {
    return EngineError::invalid_operation(
        "format {} not supported for Duration type (expected one of 'iso' or 'vexil')", debug_str(fmt));
  }
  // `texts_by_chunk` asks for two error makers, but the duration writer reports Ok for each value,
  // so neither of them is called.
  auto never = [] { return EngineError::compute("failed to format duration"); };
  return texts_by_chunk(
      column.physical,
      [&](std::string& out, int64_t v) {
        if (iso) {
          duration_to_iso_text(out, v, unit);
        } else {
          duration_to_text(out, v, unit);
        }
        return Written::Ok;
      },
      never, never);
}

Result<Series> temporal_to_string(const Series& s, std::string_view fmt) {
  const DataType& dtype = s.dtype();
  // The switch sits in its own callable so that the early returns inside the macros yield a column
  // result, which is then checked and wrapped in one place.
  Result<StringColumn> text = [&]() -> Result<StringColumn> {
    switch (dtype.tag()) {
      case DTag::Date: {
        // Resolving first is what rejects "vexil" for a Date; `date_to_string` alone would compile
        // that word as a strftime format.
        VEXIL_ASSIGN_OR_RETURN(const std::string used, get_strftime_format(fmt, dtype));
        return date_to_string(downcast_series<DateColumn>(s.impl(), dtype), used);
      }
      case DTag::Datetime:
        return datetime_to_string(downcast_series<DatetimeColumn>(s.impl(), dtype), fmt);
      case DTag::Time: {
        // Here "iso" arrives in `time_to_string` as "%T%.f", whereas a direct call with "iso" uses
        // "%T%.9f".
        VEXIL_ASSIGN_OR_RETURN(const std::string used, get_strftime_format(fmt, dtype));
        return time_to_string(downcast_series<TimeColumn>(s.impl(), dtype), used);
      }
      case DTag::Duration:
        return duration_to_string(downcast_series<DurationColumn>(s.impl(), dtype), fmt);
      default:
        return EngineError::invalid_operation("`to_string` operation not supported for dtype `{}`", dtype.display());
    }
  }();
  VEXIL_TRY(text);
  return wrap_column_as_series(std::move(*text));
}

}  // namespace vexil
