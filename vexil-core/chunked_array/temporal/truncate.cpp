/// The three paths of truncate and round: integer steps over whole buffers, one parsed step applied
/// value by value, and one step text per row through the step cache.
#include "vexil-core/chunked_array/temporal/truncate.h"

#include <fmt/format.h>

#include <cmath>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/temporal/temporal.h"
#include "vexil-error/macros.h"
#include "vexil-utils/interrupt.h"

namespace vexil {

namespace {

// Moves dates and datetimes to slot starts, with the choice between truncating and rounding fixed
// at compile time by `Op`. A single step text is parsed and checked once, then applied either by
// integer arithmetic over whole buffers or value by value; any other number of texts goes row by
// row through a cache of parsed steps. Both per-value routes call the same `DateStep` or
// `DatetimeStep`, so zone handling lives in one place. The results are plain integer columns until
// the date or datetime type is put back at the end.
enum class StepOp : uint8_t { Truncate, Round };

EngineError out_of_range() { return EngineError::compute("invalid or out-of-range datetime"); }

template <StepOp Op>
EngineError negative_step(std::string_view kind) {
  return EngineError::compute("cannot {} a {} to a negative duration",
                              Op == StepOp::Truncate ? "truncate" : "round", kind);
}

// One Datetime value through the unit operation. With a zone other than UTC the slot is found on
// local time: the instant (moved by half a step when rounding) is read in the zone, truncated
// there, and the slot start turned back into an instant.
struct DatetimeStep {
  // `fn` is the requested operation and serves values without a zone to consider. Zoned values use
  // `truncate_fn` even when rounding, since the half step has been added by then.
  TimestampStepFn fn;
  TimestampStepFn truncate_fn;
  bool round = false;
  // Column units in one second, for example 1000 for milliseconds; it converts between stored
  // values and the whole seconds that the zone functions take.
  int64_t per_second = 1;
  std::optional<arrow::ZoneSpec> zone;
  std::string_view zone_name;

  Result<int64_t> operator()(const CalendarDuration& d, int64_t t) const {
    if (!zone) return fn(d, t);
    const int64_t k = per_second;
    int64_t point = t;
    // Rounding is truncation of a point half a step later. For 1h on a millisecond column, half of
    // 3600000000000 ns is 1800000000000 ns, and dividing by 1000000 ns per unit gives 1800000, or
    // 30 minutes.
    if (round) {
      const std::optional<int64_t> nominal = nominal_length_ns(d);
      if (!nominal ||
          __builtin_add_overflow(t, *nominal / 2 / (arrow::kNanosPerSecond / k), &point)) {
        return out_of_range();
      }
    }
    int64_t local = 0, shift = 0;
    // Floor division matters before 1970: -1 ms belongs to second -1, while plain division would
    // give second 0 and might pick the offset on the wrong side of a zone change.
    if (__builtin_mul_overflow(arrow::zone_offset_at(*zone, arrow::floor_div(point, k)), k,
                               &shift) ||
        __builtin_add_overflow(point, shift, &local)) {
      return out_of_range();
    }
    VEXIL_ASSIGN_OR_RETURN(const int64_t start, truncate_fn(d, local));
    // The zone lookup works in whole seconds, so the part of the slot start below a second is set
    // aside here and added back when the result is built.
    const int64_t start_seconds = arrow::floor_div(start, k);
    const arrow::LocalInstants at = arrow::local_to_utc_seconds(*zone, start_seconds);
    // No instant shows this local time, as when clocks jump forward over the slot start. The
    // message splits the seconds into day and second of day with floor division, so -1 reads as
    // 1969-12-31 23:59:59.
    if (at.count == 0) {
      const int64_t day = arrow::floor_div(start_seconds, arrow::kSecondsPerDay);
      const int64_t sod = start_seconds - day * arrow::kSecondsPerDay;
      const arrow::CivilDate c = arrow::civil_from_days(day);
      return EngineError::compute(
          "datetime '{:04}-{:02}-{:02} {:02}:{:02}:{:02}' is non-existent in time zone '{}'",
          c.year, c.month, c.day, sod / 3600, sod / 60 % 60, sod % 60, zone_name);
    }
    int64_t utc = at.earlier;
    // Two instants show the same local start. The last argument, local start minus the earlier
    // instant, is the offset in force at the first occurrence.
    if (at.count == 2) {
      VEXIL_ASSIGN_OR_RETURN(const bool later,
                             past_earlier_slot(d, point, start, start_seconds - at.earlier));
      if (later) utc = at.later;
    }
    int64_t out = 0;
    // Back from seconds to column units, plus the sub-second rest of the slot start. Both steps
    // are checked because the result can leave 64 bits near the ends of the range.
    if (__builtin_mul_overflow(utc, k, &out) ||
        __builtin_add_overflow(out, start - start_seconds * k, &out)) {
      return out_of_range();
    }
    return out;
  }

  // A slot start that occurs twice is taken at its earlier instant, unless the slot begun there
  // ends before `point` (an hour slot inside the repeated hour): the point then lies in the later
  // occurrence.
  Result<bool> past_earlier_slot(const CalendarDuration& d, int64_t point, int64_t start,
                                 int64_t earlier_offset) const {
    const int64_t k = per_second;
    // A wall time past one slot and short of two: months are at most 31 days.
    int64_t reach = 0, probe = 0, wall = 0;
    // Adds one step's greatest length to the slot start, so that truncating the probe gives the
    // next slot start. With 1mo from 1 February of a common year, 31 days lead to 4 March, which
    // truncates to 1 March.
    if (__builtin_mul_overflow(d.months * 31 + d.weeks * 7 + d.days, k * arrow::kSecondsPerDay,
                               &reach) ||
        __builtin_add_overflow(reach, d.nanoseconds / (arrow::kNanosPerSecond / k), &reach) ||
        __builtin_add_overflow(start, reach, &probe) ||
        __builtin_add_overflow(point, earlier_offset * k, &wall)) {
      return out_of_range();
    }
    VEXIL_ASSIGN_OR_RETURN(const int64_t end, truncate_fn(d, probe));
    // Take 1h slots and clocks going back from 03:00 at +2 to 02:00 at +1. The second 02:30 is
    // 01:30 UTC, which reads 03:30 at the earlier offset; that is past the slot end of 03:00, so
    // the later occurrence is chosen. The first 02:30 stays 02:30 and keeps the earlier one.
    return wall >= end;
  }
};

template <StepOp Op>
struct DateStep {
  Result<int32_t> operator()(const CalendarDuration& d, int32_t day) const {
    return Op == StepOp::Truncate ? truncate_date_value(d, day) : round_date_value(d, day);
  }
};

// The width of the native type selects the physical column: four bytes for dates, otherwise the
// 64-bit integers of datetimes.
template <class N>
ChunkedColumn<std::conditional_t<sizeof(N) == 4, Int32Type, Int64Type>> column_of(NameStr name,
                                                                                  ChunkVec chunks) {
  using T = std::conditional_t<sizeof(N) == 4, Int32Type, Int64Type>;
  return ChunkedColumn<T>::from_name_chunks_dtype(std::move(name), std::move(chunks), T::dtype());
}

// The window path: every valid value through `step`; null slots hold 0 and keep the input's
// validity.
template <class N, class Step>
Result<ChunkVec> apply_duration_kernel(std::span<const arrow::ArrayRef> chunks,
                                       const CalendarDuration& d, const Step& step) {
  using A = arrow::PrimitiveArray<N>;
  ChunkVec out;
  out.reserve(chunks.size());
  for (const arrow::ArrayRef& ref : chunks) {
    // Interrupts are polled between chunks, so a chunk that has begun is finished before the call
    // can stop.
    VEXIL_TRY(check_interrupt());
    const A& chunk = static_cast<const A&>(*ref);
    const size_t n = chunk.len();
    const N* in = chunk.values().data();
    arrow::Vec<N> values = arrow::Vec<N>::with_capacity(n);
    const std::optional<arrow::Bitmap>& validity = chunk.optional_validity();
    const bool nulls = validity && validity->unset_bits() != 0;
    for (size_t i = 0; i < n; ++i) {
      // The value under a null is never given to `step`, since it could be out of range and fail
      // the whole call.
      if (nulls && !validity->get_bit_unchecked(i)) {
        values.push_back_unchecked(N{});
        continue;
      }
      VEXIL_ASSIGN_OR_RETURN(const N v, step(d, in[i]));
      values.push_back_unchecked(v);
    }
    // A step either yields a value or ends the call, so it adds no nulls and the input's validity
    // fits the output unchanged.
    out.push_back(
        std::make_unique<A>(A::with_default_dtype(arrow::Buffer<N>(std::move(values)), validity)));
  }
  return out;
}

// The fixed-step rule over whole buffers, null slots included; an instant that would leave 64 bits
// is an error only where the row is valid.
template <StepOp Op>
Result<ChunkVec> fixed_step_kernel(const Int64Column& column, int64_t step) {
  using A = arrow::PrimitiveArray<int64_t>;
  const int64_t half = Op == StepOp::Round ? step / 2 : 0;
  ChunkVec out;
  out.reserve(column.n_chunks());
  for (const arrow::ArrayRef& ref : column.chunks()) {
    VEXIL_TRY(check_interrupt());
    const A& chunk = static_cast<const A&>(*ref);
    const size_t n = chunk.len();
    const int64_t* in = chunk.values().data();
    arrow::Vec<int64_t> values = arrow::Vec<int64_t>::with_capacity(n);
    // Results are written through the raw pointer into reserved space; the vector learns its
    // length only from `set_len` after the loop.
    int64_t* o = values.data();
    bool overflow = false;
    for (size_t i = 0; i < n; ++i) {
      int64_t u = 0;
      // The loop does not branch on errors: the builtins store the wrapped result and report
      // overflow, which is only collected here and judged after the loop.
      overflow |= __builtin_add_overflow(in[i], half, &u);
      int64_t r = u % step;
      // The remainder takes the sign of the dividend, so negative values need one step added to
      // move down and not toward zero. For u = -1 and step 10, r goes from -1 to 9 and the result
      // is -10.
      r += r < 0 ? step : 0;
      overflow |= __builtin_sub_overflow(u, r, &o[i]);
    }
    values.set_len(n);
    // The flag may come from a null slot alone, whose content does not matter. The chunk is
    // therefore computed again with the validity at hand, and only an overflow in a valid row is
    // an error.
    if (overflow) [[unlikely]] {
      for (size_t i = 0; i < n; ++i) {
        int64_t u = 0, o2 = 0;
        bool bad = __builtin_add_overflow(in[i], half, &u);
        int64_t r = u % step;
        r += r < 0 ? step : 0;
        bad |= __builtin_sub_overflow(u, r, &o2);
        if (bad && chunk.is_valid(i))
          return EngineError::compute("invalid or out-of-range datetime");
      }
    }
    out.push_back(std::make_unique<A>(A::with_default_dtype(
        arrow::Buffer<int64_t>(std::move(values)), chunk.optional_validity())));
  }
  return out;
}

// Step in the column's unit for the fixed-step rule (days and the fixed part converted separately).
Result<int64_t> fixed_step_in_unit(const CalendarDuration& d, TimeUnit unit) {
  const int64_t per_unit = nanoseconds_per_unit(unit);
  int64_t day_ns = 0, step = 0;
  // Both parts are divided to the column unit before they are added. In milliseconds, 1d12h
  // becomes 86400000 + 43200000 = 129600000.
  if (__builtin_mul_overflow(d.days, arrow::kNanosPerDay, &day_ns) ||
      __builtin_add_overflow(day_ns / per_unit, d.nanoseconds / per_unit, &step)) {
    return EngineError::compute("invalid or out-of-range datetime");
  }
  // A step finer than the unit also ends here: 500 ns on a millisecond column divides to 0.
  // Without this refusal the kernel would take a remainder by zero.
  if (step == 0) return EngineError::compute("duration cannot be zero");
  return step;
}

// One per-row step: nulls first (their text is not read), then the cached parse, the sign and the
// value.
template <StepOp Op, class N, class Step>
struct RowStep {
  // Held by reference, so all rows of a call share one cache, and the const call operator can
  // still fill it.
  FixedSlotCache& cache;
  const Step& step;
  std::string_view kind;

  Result<std::optional<N>> operator()(std::optional<N> value,
                                      std::optional<std::string_view> text) const {
    if (!value || !text) return std::optional<N>();
    VEXIL_ASSIGN_OR_RETURN(const CalendarDuration* d, cache.get_or_parse(*text));
    // The sign is judged per row, so a negative text beside a null value does not fail the call.
    if (d->negative) return negative_step<Op>(kind);
    VEXIL_ASSIGN_OR_RETURN(const N v, step(*d, *value));
    return std::optional<N>(v);
  }
};

template <class N>
struct RowOut {
  arrow::Vec<N> values;
  arrow::BitmapBuilder valid;
  explicit RowOut(size_t n)
      : values(arrow::Vec<N>::with_capacity(n)), valid(arrow::BitmapBuilder::with_capacity(n)) {}
  void push(const std::optional<N>& v) {
    // A null row still takes a slot with a zero value, which keeps values and validity bits at the
    // same index.
    values.push_back(v ? *v : N{});
    valid.push(v.has_value());
  }
  arrow::ArrayRef finish() && {
    return std::make_unique<arrow::PrimitiveArray<N>>(arrow::PrimitiveArray<N>::with_default_dtype(
        arrow::Buffer<N>(std::move(values)), std::move(valid).into_validity()));
  }
};

// The per-row path: one value against every text, or the aligned pairs.
template <StepOp Op, class N, class Step>
Result<ChunkedColumn<std::conditional_t<sizeof(N) == 4, Int32Type, Int64Type>>> broadcast_try_binary(
    const ChunkedColumn<std::conditional_t<sizeof(N) == 4, Int32Type, Int64Type>>& values,
    const StringColumn& every, const Step& step, std::string_view kind) {
  using A = arrow::PrimitiveArray<N>;
  VEXIL_TRY(check_broadcast_lengths(values.len(), every.len()));
  // The cache grows with the square root of the number of texts, for example 100 for 10000 rows,
  // which keeps it small next to the column.
  FixedSlotCache cache(static_cast<size_t>(std::sqrt(static_cast<double>(every.len()))));
  const RowStep<Op, N, Step> row{cache, step, kind};
  ChunkVec out;
  // One value is paired with each text, and the output follows the chunks of the texts. With no
  // texts at all the result is empty, although there is one value.
  if (values.len() == 1 && every.len() != 1) {
    const std::optional<N> v = values.get(0);
    for (const arrow::ArrayRef& ref : every.chunks()) {
      VEXIL_TRY(check_interrupt());
      const auto& texts = static_cast<const arrow::Utf8ViewArray&>(*ref);
      RowOut<N> o(texts.len());
      for (size_t i = 0; i < texts.len(); ++i) {
        VEXIL_ASSIGN_OR_RETURN(const std::optional<N> r, row(v, texts.get(i)));
        o.push(r);
      }
      out.push_back(std::move(o).finish());
    }
    return column_of<N>(values.name_str(), std::move(out));
  }
  // After alignment, chunk c has the same length on both sides, so one index reads the matching
  // value and text.
  auto [l, r] = align_chunk_layouts(values, every);
  for (size_t c = 0; c < l->n_chunks(); ++c) {
    VEXIL_TRY(check_interrupt());
    const A& chunk = l->chunk(c);
    const arrow::Utf8ViewArray& texts = r->chunk(c);
    RowOut<N> o(chunk.len());
    for (size_t i = 0; i < chunk.len(); ++i) {
      VEXIL_ASSIGN_OR_RETURN(const std::optional<N> res, row(chunk.get(i), texts.get(i)));
      o.push(res);
    }
    out.push_back(std::move(o).finish());
  }
  return column_of<N>(values.name_str(), std::move(out));
}

// A single text: its null, its parse and its sign; nothing when the whole column becomes null.
template <StepOp Op>
Result<std::optional<CalendarDuration>> single_step(const StringColumn& every,
                                                    std::string_view kind) {
  // Callers come here only when `every` has exactly one row. Parse and sign errors are raised even
  // if the column is empty or all null, unlike on the per-row path, where a null value hides its
  // text.
  const std::optional<std::string_view> text = every.get(0);
  if (!text) return std::optional<CalendarDuration>();
  VEXIL_ASSIGN_OR_RETURN(const CalendarDuration d, parse_calendar_duration(*text));
  if (d.negative) return negative_step<Op>(kind);
  return std::optional<CalendarDuration>(d);
}

template <StepOp Op>
Result<DateColumn> date_step(const DateColumn& column, const StringColumn& every) {
  const Int32Column& values = column.physical;
  const DateStep<Op> step;
  if (every.len() != 1) {
    VEXIL_ASSIGN_OR_RETURN(Int32Column out, (broadcast_try_binary<Op, int32_t>(values, every, step, "Date")));
    return date_column_from_int32(std::move(out));
  }
  VEXIL_ASSIGN_OR_RETURN(const std::optional<CalendarDuration> d, single_step<Op>(every, "Date"));
  // A null step makes each row null, so no value is read; name and length are kept.
  if (!d) return date_column_from_int32(Int32Column::full_null(values.name_str(), values.len()));
  VEXIL_ASSIGN_OR_RETURN(ChunkVec chunks,
                         apply_duration_kernel<int32_t>(values.chunks(), *d, step));
  return date_column_from_int32(column_of<int32_t>(values.name_str(), std::move(chunks)));
}

template <StepOp Op>
Result<DatetimeColumn> datetime_step(const DatetimeColumn& column, const StringColumn& every) {
  const DataType& dtype = column.logical_dtype();
  const TimeUnit unit = dtype.time_unit();
  const std::optional<NameStr>& zone_text = dtype.time_zone();
  // A missing zone and "UTC" are treated alike because the stored value already is the local
  // reading.
  const bool utc = !zone_text || zone_text->view() == "UTC";
  // The third slot must agree with `Op`, because `DatetimeStep` decides by it whether to add the
  // half step for zoned values.
  DatetimeStep step{Op == StepOp::Truncate ? truncate_fn_for(unit) : round_fn_for(unit),
                    truncate_fn_for(unit),
                    Op == StepOp::Round,
                    units_per_second(unit),
                    std::nullopt,
                    {}};
  if (!utc) {
    VEXIL_ASSIGN_OR_RETURN(step.zone, arrow::resolve_zone_text(zone_text->view()));
    // This is a view into the column's own type, which outlives `step`; it is used only for the
    // error message.
    step.zone_name = zone_text->view();
  }
  const Int64Column& values = column.physical;
  auto wrap = [&](Int64Column out) { return DatetimeColumn{dtype, std::move(out)}; };
  if (every.len() != 1) {
    VEXIL_ASSIGN_OR_RETURN(Int64Column out,
                           (broadcast_try_binary<Op, int64_t>(values, every, step, "Datetime")));
    return wrap(std::move(out));
  }
  VEXIL_ASSIGN_OR_RETURN(const std::optional<CalendarDuration> d,
                         single_step<Op>(every, "Datetime"));
  if (!d) return wrap(Int64Column::full_null(values.name_str(), values.len()));
  ChunkVec chunks;
  // The integer rule needs slots of one length counted from 1970-01-01. Months vary in length, and
  // weeks counted from that day would begin on a Thursday, so both go value by value, as do other
  // zones, whose offsets can change.
  if (utc && d->months == 0 && d->weeks == 0) {
    VEXIL_ASSIGN_OR_RETURN(const int64_t e, fixed_step_in_unit(*d, unit));
    VEXIL_ASSIGN_OR_RETURN(chunks, fixed_step_kernel<Op>(values, e));
  } else {
    VEXIL_ASSIGN_OR_RETURN(chunks, apply_duration_kernel<int64_t>(values.chunks(), *d, step));
  }
  return wrap(column_of<int64_t>(values.name_str(), std::move(chunks)));
}

}  // namespace

Result<DateColumn> date_truncate(const DateColumn& column, const StringColumn& every) {
  return date_step<StepOp::Truncate>(column, every);
}
Result<DatetimeColumn> datetime_truncate(const DatetimeColumn& column, const StringColumn& every) {
  return datetime_step<StepOp::Truncate>(column, every);
}
Result<DateColumn> date_round(const DateColumn& column, const StringColumn& every) {
  return date_step<StepOp::Round>(column, every);
}
Result<DatetimeColumn> datetime_round(const DatetimeColumn& column, const StringColumn& every) {
  return datetime_step<StepOp::Round>(column, every);
}

}  // namespace vexil
