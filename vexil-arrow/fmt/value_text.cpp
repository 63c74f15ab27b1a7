/// Value texts of primitive array elements.
#include "vexil-arrow/fmt/value_text.h"

#include <charconv>
#include <string_view>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/fmt/temporal_digits.h"
#include "vexil-error/macros.h"

namespace vexil::arrow {

namespace {

// Turns single elements of primitive arrays into text. The logical type is examined once, in
// primitive_value_writer_for, which returns a closure holding a raw pointer to the values plus
// what the type needs, such as a unit, a scale or a resolved zone. Each later call only indexes
// and formats, appending to the caller's string. Dates and clocks share the digit writers of
// temporal_digits.h, and timestamps go through write_timestamp_text. A type without a text fails
// when the writer is built; a value outside the calendar fails in the call for that element.
template <class T>
void write_integer(std::string& out, T v) {
  // The longest 64-bit texts have 20 characters (-9223372036854775808, 18446744073709551615), so
  // to_chars cannot run out of room and its error code is not needed.
  char buf[24];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
}

// Digits come out lowest first, so the buffer is filled backwards from its end and the used tail
// is appended. The longest value takes 39 digits and a sign.
void write_i128(std::string& out, i128 v) {
  char buf[48];
  char* p = buf + sizeof buf;
  // The magnitude is formed in unsigned arithmetic because negating the smallest i128 as a signed
  // value would overflow.
  unsigned __int128 m = v < 0 ? -static_cast<unsigned __int128>(v) : static_cast<unsigned __int128>(v);
  // The body runs at least once, so that zero gives "0" rather than an empty text.
  do {
    *--p = static_cast<char>('0' + static_cast<int>(m % 10));
    m /= 10;
  } while (m != 0);
  if (v < 0) *--p = '-';
  out.append(p, static_cast<size_t>(buf + sizeof buf - p));
}

// The shortest text that reads back as the same value, always positional (1e21 is a 1 and 21 zeros).
template <class T>
void write_float(std::string& out, T v) {
  // Only NaN differs from itself. Catching it here gives one spelling whatever its sign;
  // infinities go on to to_chars, which writes "inf" or "-inf".
  if (v != v) {
    out += "NaN";
    return;
  }
  // Fixed notation spells out all zeros: the largest double has 309 digits, and the smallest ones
  // need over 320 places after the point.
  char buf[400];
  out.append(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr - buf));
}

// Integer part truncated toward zero, "-" for every negative value, and exactly `scale` fraction digits
// (at least one).
void write_decimal(std::string& out, i128 x, size_t scale) {
  // Ends as 10^scale, so `scale` may be at most 38; 10^39 does not fit an i128.
  i128 factor = 1;
  for (size_t k = 0; k < scale; ++k) factor *= 10;
  const i128 whole = x / factor;
  // The remainder has the sign of x, so it is negated to get plain fraction digits.
  const i128 frac = x < 0 ? -(x % factor) : x % factor;
  // A whole part of zero carries no sign. For x = -5 and scale 2, whole is 0 and frac is 5, and
  // without this line the text would be "0.05" instead of "-0.05".
  if (x < 0 && whole == 0) out += '-';
  write_i128(out, whole);
  out += '.';
  std::string digits;
  write_i128(digits, frac);
  // Leading zeros of the fraction are lost in the number and put back here: 1205 with scale 2
  // splits into 12 and 5, and padding gives "12.05". Scale 0 still gets one digit, so 7 reads
  // "7.0".
  const size_t width = scale == 0 ? 1 : scale;
  if (digits.size() < width) out.append(width - digits.size(), '0');
  out += digits;
}

// The cast is unchecked: T must be the element type the array really stores, which the switch in
// primitive_value_writer_for has to ensure.
template <class T>
const T* values_of(const Array& a) {
  return static_cast<const PrimitiveArray<T>&>(a).values().data();
}

// The closure keeps the bare pointer, not the array, and does not check `i` against the length.
template <class T, class F>
ValueWriter writer(const Array& a, F f) {
  const T* v = values_of<T>(a);
  return [v, f = std::move(f)](std::string& out, size_t i) -> Status { return f(out, v[i]); };
}

// 128-bit values need their own branch, as their text can exceed the buffer of write_integer.
// 8-bit integers print as numbers, not as characters.
template <class T>
ValueWriter number_writer(const Array& a) {
  return writer<T>(a, [](std::string& out, T v) -> Status {
    if constexpr (std::is_floating_point_v<T>) {
      write_float(out, v);
    } else if constexpr (std::is_same_v<T, i128>) {
      write_i128(out, v);
    } else {
      write_integer(out, v);
    }
    return {};
  });
}

// Both widths are widened to int64_t and share one path. The value is checked before anything is
// appended, so a refused one leaves `out` unchanged.
template <class T>
ValueWriter clock_writer(const Array& a, TimeUnit unit) {
  return writer<T>(a, [unit](std::string& out, T v) -> Status {
    const auto t = time_of_day_from_value(static_cast<int64_t>(v), unit);
    VEXIL_ENSURE(t.has_value(), ComputeError, "invalid time");
    char buf[kMaxDatetimeTextLen];
    out.append(buf, static_cast<size_t>(write_clock_digits(buf, t->first, t->second) - buf));
    return {};
  });
}

EngineError no_text(const ArrowDataType& dtype) {
  return EngineError::invalid_operation("no value text for {}", dtype.debug());
}

}  // namespace

// `utc` is needed only for the zone label. The split is checked first, because write_date_digits
// relies on days within the calendar's range.
Status write_timestamp_text(std::string& out, int64_t value, TimeUnit unit, const ZoneSpec* zone) {
  int64_t utc = 0;
  const std::optional<EpochSplit> local = local_epoch_split(value, unit, zone, &utc);
  VEXIL_ENSURE(local.has_value(), ComputeError, "invalid or out-of-range datetime");
  char buf[kMaxDatetimeTextLen];
  char* p = write_date_digits(buf, local->days);
  *p++ = ' ';
  p = write_clock_digits(p, local->second_of_day, local->nanos);
  out.append(buf, static_cast<size_t>(p - buf));
  // The label goes straight to `out`, not through the buffer, which is sized for date, clock and
  // offset only.
  if (zone != nullptr) {
    out += ' ';
    append_zone_label(out, *zone, utc);
  }
  return {};
}

// The element type named in each case must match the array's storage for that tag, since values_of
// casts without a check.
Result<ValueWriter> primitive_value_writer_for(const Array& array) {
  const ArrowDataType& dtype = array.dtype().strip_extension();
  switch (dtype.tag()) {
    case ArrowTypeTag::Int8: return number_writer<int8_t>(array);
    case ArrowTypeTag::Int16: return number_writer<int16_t>(array);
    case ArrowTypeTag::Int32: return number_writer<int32_t>(array);
    case ArrowTypeTag::Int64: return number_writer<int64_t>(array);
    case ArrowTypeTag::Int128: return number_writer<i128>(array);
    case ArrowTypeTag::UInt8: return number_writer<uint8_t>(array);
    case ArrowTypeTag::UInt16: return number_writer<uint16_t>(array);
    case ArrowTypeTag::UInt32: return number_writer<uint32_t>(array);
    case ArrowTypeTag::UInt64: return number_writer<uint64_t>(array);
    case ArrowTypeTag::Float32: return number_writer<float>(array);
    case ArrowTypeTag::Float64: return number_writer<double>(array);
    case ArrowTypeTag::Date32:
      return writer<int32_t>(array, [](std::string& out, int32_t days) -> Status {
        // The digit writer does not test its range itself, so the check has to come before it.
        VEXIL_ENSURE(days >= kMinCalendarDay && days <= kMaxCalendarDay, ComputeError, "out-of-range date");
        char buf[kMaxDatetimeTextLen];
        out.append(buf, static_cast<size_t>(write_date_digits(buf, days) - buf));
        return {};
      });
    // Only the date is shown; a time of day within the milliseconds is dropped.
    case ArrowTypeTag::Date64:
      return writer<int64_t>(array, [](std::string& out, int64_t ms) -> Status {
        std::optional<EpochSplit> split = split_epoch_value(ms, TimeUnit::Millisecond);
        VEXIL_ENSURE(split.has_value(), ComputeError, "invalid or out-of-range datetime");
        char buf[kMaxDatetimeTextLen];
        out.append(buf, static_cast<size_t>(write_date_digits(buf, split->days) - buf));
        return {};
      });
    case ArrowTypeTag::Time32: {
      const TimeUnit unit = dtype.time_unit();
      // Checked while building, so a unit that does not fit fails once for the array, not for each
      // element.
      if (unit != TimeUnit::Second && unit != TimeUnit::Millisecond) return no_text(dtype);
      return clock_writer<int32_t>(array, unit);
    }
    case ArrowTypeTag::Time64: {
      const TimeUnit unit = dtype.time_unit();
      if (unit != TimeUnit::Microsecond && unit != TimeUnit::Nanosecond) return no_text(dtype);
      return clock_writer<int64_t>(array, unit);
    }
    case ArrowTypeTag::Timestamp: {
      const TimeUnit unit = dtype.time_unit();
      if (!dtype.timezone()) {
        return writer<int64_t>(array, [unit](std::string& out, int64_t v) {
          return write_timestamp_text(out, v, unit, nullptr);
        });
      }
      Result<ZoneSpec> zone = resolve_zone_text(dtype.timezone()->view());
      // This is no failure: the value 5 with the zone text "Foo" reads "5 (Foo)". The closure owns
      // a copy of the text.
      if (!zone) {
        // A zone text that is neither an offset nor a known zone: the stored value and the text stand in.
        return writer<int64_t>(array, [text = std::string(dtype.timezone()->view())](std::string& out, int64_t v) {
          write_integer(out, v);
          out += " (";
          out += text;
          out += ')';
          return Status{};
        });
      }
      // The zone is captured by value, so the pointer passed on refers to the closure's own copy.
      return writer<int64_t>(array, [unit, z = *zone](std::string& out, int64_t v) {
        return write_timestamp_text(out, v, unit, &z);
      });
    }
    case ArrowTypeTag::Duration: {
      // Indexed by the value of TimeUnit, so the order here must follow that enum. The views point
      // at literals and stay valid inside the closure.
      static constexpr std::string_view kSuffix[] = {"s", "ms", "us", "ns"};
      const std::string_view suffix = kSuffix[static_cast<size_t>(dtype.time_unit())];
      return writer<int64_t>(array, [suffix](std::string& out, int64_t v) {
        write_integer(out, v);
        out += suffix;
        return Status{};
      });
    }
    case ArrowTypeTag::Interval:
      if (dtype.interval_unit() != IntervalUnit::YearMonth) return no_text(dtype);
      return writer<int32_t>(array, [](std::string& out, int32_t v) {
        write_integer(out, v);
        out += 'm';
        return Status{};
      });
    // The scale belongs to the type and is captured once: 12345 with scale 2 reads "123.45".
    case ArrowTypeTag::Decimal:
      return writer<i128>(array, [scale = dtype.scale()](std::string& out, i128 v) {
        write_decimal(out, v, scale);
        return Status{};
      });
    default:
      return no_text(dtype);
  }
}

}  // namespace vexil::arrow
