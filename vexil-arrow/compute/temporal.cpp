/// Temporal field kernels: the input kind, unit and zone are chosen once per array; the loop then reads
/// every stored value into a date and time of day and writes one field.
#include "vexil-arrow/compute/temporal.h"

#include <optional>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-error/macros.h"

namespace vexil::arrow {

namespace {

// Names the fields that need a calendar day. `extract` tests this at compile time to refuse Time32
// and Time64 arrays, whose readings carry day 0 only as a filler. A new date field has to be
// listed here too, or a time array would answer with the field of that filler day.
constexpr bool is_date_field(TemporalField f) {
  return f == TemporalField::Year || f == TemporalField::Month || f == TemporalField::Day ||
         f == TemporalField::Weekday || f == TemporalField::IsoWeek || f == TemporalField::OrdinalDay ||
         f == TemporalField::IsoYear || f == TemporalField::IsLeapYear;
}


// Each instantiation keeps one branch, so the loop in `run_field` never tests the field. Clock
// fields are cut from the second of the day: 3725 gives hour 1, minute 62 % 60 = 2 and second 5.
template <TemporalField F>
int64_t field_of(const EpochSplit& r) {
  if constexpr (F == TemporalField::Year) return civil_from_days(r.days).year;
  if constexpr (F == TemporalField::Month) return civil_from_days(r.days).month;
  if constexpr (F == TemporalField::Day) return civil_from_days(r.days).day;
  if constexpr (F == TemporalField::Hour) return r.second_of_day / 3600;
  if constexpr (F == TemporalField::Minute) return r.second_of_day / 60 % 60;
  if constexpr (F == TemporalField::Second) return r.second_of_day % 60;
  if constexpr (F == TemporalField::Nanosecond) return r.nanos;
  if constexpr (F == TemporalField::Weekday) return iso_weekday_of_days(r.days);
  // Week and ISO year come from the same pair and belong together. Near New Year the ISO year can
  // differ from the calendar year: 2021-01-01 lies in week 53 of 2020.
  if constexpr (F == TemporalField::IsoWeek) return iso_week_of(r.days).second;
  if constexpr (F == TemporalField::IsoYear) return iso_week_of(r.days).first;
  if constexpr (F == TemporalField::OrdinalDay) {
    // Distance from January 1 of the same year, plus 1 so that January 1 is day 1; February 1
    // gives 31 + 1 = 32.
    return r.days - days_from_civil(civil_from_days(r.days).year, 1, 1) + 1;
  }
  if constexpr (F == TemporalField::IsLeapYear) return is_leap_year(civil_from_days(r.days).year) ? 1 : 0;
}

// Day of the year reaches 366, past the int8_t limit of 127, while the fields left to int8_t stay
// at 59 or below. Leap year also lands on int8_t, but `run_field` writes it as bits.
template <TemporalField F>
using FieldNative = std::conditional_t<
    F == TemporalField::Year || F == TemporalField::Nanosecond || F == TemporalField::IsoYear, int32_t,
    std::conditional_t<F == TemporalField::OrdinalDay, int16_t, int8_t>>;

// Runs `read` (stored value -> optional reading) over every slot. A valid slot without a reading fails
// with `invalid`; a null slot gives 0, whatever it stores.
template <TemporalField F, class In, class Read>
Result<ArrayRef> run_field(const PrimitiveArray<In>& a, Read&& read, const char* invalid) {
  using Out = FieldNative<F>;
  const size_t n = a.len();
  const In* values = a.values().data();
  if constexpr (F == TemporalField::IsLeapYear) {
    BitmapBuilder bits = BitmapBuilder::with_capacity(n);
    for (size_t i = 0; i < n; ++i) {
      // The reader runs on null slots too, so it must accept any stored value. Validity is looked
      // up only after a reading fails.
      const std::optional<EpochSplit> r = read(static_cast<int64_t>(values[i]));
      if (!r && a.is_valid(i)) [[unlikely]] return EngineError::compute("{}", invalid);
      // Every pass that does not return pushes exactly one bit, so the reserved capacity of n
      // suffices and the bits line up with the input's validity.
      bits.push_unchecked(r && field_of<F>(*r) != 0);
    }
    return ArrayRef(std::make_unique<BooleanArray>(
        BooleanArray::new_unchecked(ArrowDataType::boolean(), std::move(bits).freeze(), a.optional_validity())));
  }
  Vec<Out> out;
  // The storage must be reserved before its pointer is taken, since the loop writes through that
  // pointer while the length is still 0. Nothing may grow the vector until `set_len`.
  out.reserve_exact(n);
  Out* o = out.data();
  for (size_t i = 0; i < n; ++i) {
    const std::optional<EpochSplit> r = read(static_cast<int64_t>(values[i]));
    if (!r) [[unlikely]] {
      if (a.is_valid(i)) return EngineError::compute("{}", invalid);
      // A null slot is written as well, so that `set_len` exposes no uninitialized element.
      o[i] = 0;
      continue;
    }
    o[i] = static_cast<Out>(field_of<F>(*r));
  }
  out.set_len(n);
  const ArrowDataType dtype = std::is_same_v<Out, int32_t>   ? ArrowDataType::int32()
                              : std::is_same_v<Out, int16_t> ? ArrowDataType::int16()
                                                             : ArrowDataType::int8();
  return ArrayRef(std::make_unique<PrimitiveArray<Out>>(
      PrimitiveArray<Out>::new_unchecked(dtype, Buffer<Out>(std::move(out)), a.optional_validity())));
}

// Both bounds are inclusive. The time of day is zero, so clock fields of a Date32 array are 0.
std::optional<EpochSplit> date_reading(int64_t days) {
  if (days < kMinCalendarDay || days > kMaxCalendarDay) return std::nullopt;
  return EpochSplit{days, 0, 0};
}

// Extension wrappers are stripped first, so an extension over a temporal type reads like its
// storage. The casts rely on the array class matching the physical type: int32_t for Date32 and
// Time32, int64_t for the others.
template <TemporalField F>
Result<ArrayRef> extract(const Array& array) {
  constexpr const char* kBadDatetime = "invalid or out-of-range datetime";
  const ArrowDataType& dtype = array.dtype().strip_extension();
  switch (dtype.tag()) {
    case ArrowTypeTag::Date32:
      return run_field<F>(static_cast<const PrimitiveArray<int32_t>&>(array), date_reading, kBadDatetime);
    case ArrowTypeTag::Date64:
      return run_field<F>(static_cast<const PrimitiveArray<int64_t>&>(array),
                          [](int64_t v) { return split_epoch_value(v, TimeUnit::Millisecond); }, kBadDatetime);
    case ArrowTypeTag::Timestamp: {
      const auto& a = static_cast<const PrimitiveArray<int64_t>&>(array);
      const TimeUnit unit = dtype.time_unit();
      if (!dtype.timezone()) {
        return run_field<F>(a, [unit](int64_t v) { return split_epoch_value(v, unit); }, kBadDatetime);
      }
      // An unknown zone fails here, before any element is read. The reader below borrows `zone`,
      // which outlives it because `run_field` finishes before this scope ends.
      VEXIL_ASSIGN_OR_RETURN(const ZoneSpec zone, resolve_zone_text(dtype.timezone()->view()));
      return run_field<F>(
          a,
          [unit, &zone](int64_t v) { return local_epoch_split(v, unit, &zone); },
          kBadDatetime);
    }
    case ArrowTypeTag::Time32:
    case ArrowTypeTag::Time64: {
      // Decided by type alone, so even an empty or all-null time array gives this error for a date
      // field.
      if constexpr (is_date_field(F)) {
        return EngineError::invalid_operation("not implemented");
      } else {
        const TimeUnit unit = dtype.time_unit();
        auto read = [unit](int64_t v) -> std::optional<EpochSplit> {
          const auto t = time_of_day_from_value(v, unit);
          if (!t) return std::nullopt;
          return EpochSplit{0, t->first, t->second};
        };
        // Both widths share one reader because `run_field` widens each value to int64_t before the
        // call.
        if (dtype.is(ArrowTypeTag::Time32)) {
          return run_field<F>(static_cast<const PrimitiveArray<int32_t>&>(array), read, "invalid time");
        }
        return run_field<F>(static_cast<const PrimitiveArray<int64_t>&>(array), read, "invalid time");
      }
    }
    default:
      return EngineError::invalid_operation("not implemented");
  }
}

}  // namespace

// Turns the runtime field into a template argument once per call. A new field needs a case here as
// well as a branch in `field_of`.
Result<ArrayRef> extract_temporal_field(const Array& array, TemporalField field) {
  switch (field) {
    case TemporalField::Year: return extract<TemporalField::Year>(array);
    case TemporalField::Month: return extract<TemporalField::Month>(array);
    case TemporalField::Day: return extract<TemporalField::Day>(array);
    case TemporalField::Hour: return extract<TemporalField::Hour>(array);
    case TemporalField::Minute: return extract<TemporalField::Minute>(array);
    case TemporalField::Second: return extract<TemporalField::Second>(array);
    case TemporalField::Nanosecond: return extract<TemporalField::Nanosecond>(array);
    case TemporalField::Weekday: return extract<TemporalField::Weekday>(array);
    case TemporalField::IsoWeek: return extract<TemporalField::IsoWeek>(array);
    case TemporalField::OrdinalDay: return extract<TemporalField::OrdinalDay>(array);
    case TemporalField::IsoYear: return extract<TemporalField::IsoYear>(array);
    case TemporalField::IsLeapYear: return extract<TemporalField::IsLeapYear>(array);
  }
  return EngineError::invalid_operation("not implemented");
}

}  // namespace vexil::arrow
