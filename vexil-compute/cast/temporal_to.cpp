// Conversions between dates, times of day and timestamps. Coarser units round toward negative infinity (one
// millisecond before 1970 is 1969-12-31 23:59:59.999); a value the target cannot hold becomes null, never a
// wrapped number.
#include <limits>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/temporal_conversions.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::Bitmap;
using arrow::PrimitiveArray;
using arrow::TimeUnit;

namespace {

// Converts dates, times of day and timestamps by integer arithmetic on their counts. Most entry
// points choose the native types, build a function for one value and pass it to map_values, which
// writes the results and joins new nulls with those of the source. Range checks for times of day
// and timestamp casts that keep the unit reuse the source values instead. The per-value functions
// also run on slots under nulls, so they must be defined for every integer. The accessor here
// panics when the array does not store T, so each caller must match the storage width.
template <class T>
const PrimitiveArray<T>& typed(const Array& array) {
  const auto* p = arrow::array_as<PrimitiveArray<T>>(array);
  if (p == nullptr) [[unlikely]] panic("called `Option::unwrap()` on a `None` value");
  return *p;
}

// Maps every value by `f` (returning an optional); a slot without a result becomes null. The source's validity
// is shared when every slot has a result.
template <class I, class O, class F>
ArrayRef map_values(const PrimitiveArray<I>& source, ArrowDataType to, F&& f) {
  std::span<const I> in = source.values_span();
  arrow::Vec<O> out = arrow::Vec<O>::with_capacity(in.size());
  arrow::BitmapBuilder ok = arrow::BitmapBuilder::with_capacity(in.size());
  bool all_ok = true;
  for (const I v : in) {
    // A leftover number under a null can fail here as well; that only causes a mask to be built,
    // since the slot is null either way.
    const std::optional<O> r = f(v);
    // A failed slot still gets a zero, so values and mask stay aligned with the source rows.
    out.push_back_unchecked(r ? *r : O{});
    ok.push_unchecked(r.has_value());
    all_ok &= r.has_value();
  }
  std::optional<Bitmap> validity = source.optional_validity();
  if (!all_ok) {
    Bitmap mask = std::move(ok).freeze();
    // A slot stays valid only if it was valid before and has a result: validity 1,1,0 with mask
    // 1,0,1 gives 1,0,0.
    validity = validity ? arrow::bitmap_and(*validity, mask) : std::move(mask);
  }
  return std::make_unique<PrimitiveArray<O>>(
      PrimitiveArray<O>::new_unchecked(std::move(to), arrow::Buffer<O>(std::move(out)), std::move(validity)));
}

template <class O>
std::optional<O> narrow(int64_t v) {
  // The comparison happens in 64 bits, before the cast could drop high bits. For O = int64_t
  // neither test can be true.
  if (v < std::numeric_limits<O>::min() || v > std::numeric_limits<O>::max()) return std::nullopt;
  return static_cast<O>(v);
}

std::optional<int64_t> checked_mul(int64_t v, int64_t factor) {
  int64_t r = 0;
  // Signed overflow would be undefined behaviour in a plain multiplication; the builtin reports it
  // instead, and the slot becomes null.
  if (__builtin_mul_overflow(v, factor, &r)) return std::nullopt;
  return r;
}

// Rescales a count between two units: up by a checked multiplication, down by a floor division.
template <class O>
auto rescaler(int64_t from_per_second, int64_t to_per_second) {
  // Captures by copy because the lambda outlives the two parameters.
  return [=](auto v) -> std::optional<O> {
    // Widens before multiplying: 86,399 seconds in milliseconds is 86,399,000, but in nanoseconds
    // it is far beyond 32 bits.
    const auto x = static_cast<int64_t>(v);
    // Either quotient is exact only if one rate is a multiple of the other, as with 1, 1,000,
    // 1,000,000 and 1,000,000,000 per second. Equal rates multiply by 1.
    if (to_per_second >= from_per_second) {
      std::optional<int64_t> r = checked_mul(x, to_per_second / from_per_second);
      return r ? narrow<O>(*r) : std::nullopt;
    }
    // Floor division keeps times before 1970 in the right unit: -1,500 ms becomes -2 s, where `/`
    // would give -1.
    return narrow<O>(arrow::floor_div(x, from_per_second / to_per_second));
  };
}

// Values within [0, limit) keep their place; every other value becomes null (the integers stay in the buffer).
template <class T>
ArrayRef in_day_or_null(const PrimitiveArray<T>& source, const ArrowDataType& to, int64_t limit) {
  std::span<const T> in = source.values_span();
  arrow::BitmapBuilder ok = arrow::BitmapBuilder::with_capacity(in.size());
  bool all_ok = true;
  for (const T v : in) {
    // The limit itself is outside: in seconds 86,399 stays and 86,400 becomes null.
    const bool inside = v >= 0 && static_cast<int64_t>(v) < limit;
    ok.push_unchecked(inside);
    all_ok &= inside;
  }
  std::optional<Bitmap> validity = source.optional_validity();
  if (!all_ok) {
    Bitmap mask = std::move(ok).freeze();
    validity = validity ? arrow::bitmap_and(*validity, mask) : std::move(mask);
  }
  return std::make_unique<PrimitiveArray<T>>(PrimitiveArray<T>::new_unchecked(to, source.values(), std::move(validity)));
}

}  // namespace

Result<ArrayRef> integers_to_time_of_day(const Array& s, const ArrowDataType& to) {
  // The number of units in one day, for example 86,400,000 for milliseconds.
  const int64_t limit = arrow::kSecondsPerDay * arrow::units_per_second(to.time_unit());
  if (to.tag() == arrow::ArrowTypeTag::Time32) return in_day_or_null(typed<int32_t>(s), to, limit);
  return in_day_or_null(typed<int64_t>(s), to, limit);
}

Result<ArrayRef> date_days_to_millis(const Array& s) {
  return map_values<int32_t, int64_t>(typed<int32_t>(s), ArrowDataType::date64(), [](int32_t d) {
    // Cannot overflow: the largest int32 day count gives about 1.9 * 10^17 ms, well inside int64.
    // Every slot has a result, so the source validity is shared.
    return std::optional<int64_t>(int64_t(d) * 86'400'000);
  });
}

Result<ArrayRef> date_millis_to_days(const Array& s) {
  // The quotient of an int64 can still exceed int32, so extreme inputs become null. -1 ms falls on
  // day -1, not day 0.
  return map_values<int64_t, int32_t>(typed<int64_t>(s), ArrowDataType::date32(),
                                      [](int64_t m) { return narrow<int32_t>(arrow::floor_div(m, 86'400'000)); });
}

// The product always fits: even the largest int32 times 10^9 is about 2.1 * 10^18.
Result<ArrayRef> widen_time_of_day(const Array& s, TimeUnit from, TimeUnit to) {
  return map_values<int32_t, int64_t>(typed<int32_t>(s), ArrowDataType::time64(to),
                                      rescaler<int64_t>(arrow::units_per_second(from), arrow::units_per_second(to)));
}

// Fine counts are floored to the coarser unit first and checked against int32 afterwards, so 3 *
// 10^18 ns, or 3 * 10^9 s, becomes null.
Result<ArrayRef> narrow_time_of_day(const Array& s, TimeUnit from, TimeUnit to) {
  return map_values<int64_t, int32_t>(typed<int64_t>(s), ArrowDataType::time32(to),
                                      rescaler<int32_t>(arrow::units_per_second(from), arrow::units_per_second(to)));
}

Result<ArrayRef> time_of_day_rescale(const Array& s, const ArrowDataType& to) {
  const int64_t from = arrow::units_per_second(s.dtype().time_unit());
  const int64_t target = arrow::units_per_second(to.time_unit());
  // The target tag decides the width of both sides, so source and target must be the same kind; a
  // Time32 source with a Time64 target would panic in `typed`.
  if (to.tag() == arrow::ArrowTypeTag::Time32) {
    return map_values<int32_t, int32_t>(typed<int32_t>(s), to, rescaler<int32_t>(from, target));
  }
  return map_values<int64_t, int64_t>(typed<int64_t>(s), to, rescaler<int64_t>(from, target));
}

Result<ArrayRef> timestamp_to_date_days(const Array& s, TimeUnit from) {
  // Dividing once by the units of a whole day takes a timestamp of -1 s to day -1, which is
  // 1969-12-31.
  const int64_t per_day = arrow::kSecondsPerDay * arrow::units_per_second(from);
  return map_values<int64_t, int32_t>(typed<int64_t>(s), ArrowDataType::date32(),
                                      [=](int64_t v) { return narrow<int32_t>(arrow::floor_div(v, per_day)); });
}

Result<ArrayRef> timestamp_to_date_millis(const Array& s, TimeUnit from) {
  const auto& source = typed<int64_t>(s);
  // The counts are already milliseconds, so only the dtype changes and no slot can fail.
  if (from == TimeUnit::Millisecond) {
    return std::make_unique<PrimitiveArray<int64_t>>(
        PrimitiveArray<int64_t>::new_unchecked(ArrowDataType::date64(), source.values(), source.optional_validity()));
  }
  return map_values<int64_t, int64_t>(source, ArrowDataType::date64(),
                                      rescaler<int64_t>(arrow::units_per_second(from), 1000));
}

Result<ArrayRef> timestamp_rescale(const Array& s, TimeUnit from, TimeUnit to, const std::optional<NameStr>& tz) {
  const auto& source = typed<int64_t>(s);
  ArrowDataType target = ArrowDataType::timestamp(to, tz);
  // The time zone goes only into the target dtype and never shifts a count, so with equal units
  // the values are reused even if the zone differs.
  if (from == to) {
    return std::make_unique<PrimitiveArray<int64_t>>(
        PrimitiveArray<int64_t>::new_unchecked(std::move(target), source.values(), source.optional_validity()));
  }
  // Going to a finer unit can overflow: 10^10 s would be 10^19 ns, beyond int64, and becomes null.
  return map_values<int64_t, int64_t>(source, std::move(target),
                                      rescaler<int64_t>(arrow::units_per_second(from), arrow::units_per_second(to)));
}

}  // namespace vexil::compute
