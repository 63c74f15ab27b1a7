/// Reading an AnyValue as a native number and converting a value to another DataType without failing.
#include <charconv>
#include <cmath>
#include <limits>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-arrow/fmt/number_text.h"
#include "vexil-core/datatypes/type_visit.h"

namespace vexil {

namespace {

using i128 = __int128;
using u128 = unsigned __int128;

// A number read from a value: an integer (full 128 bits) or a float (widened to double, or kept as float so
// that a Float32 source into f32 stays exact).
struct Source {
  // None marks a value with no numeric reading, such as a null, a list or unparsable text;
  // any_value_extract turns it into an absent result.
  enum class Kind : uint8_t { None, Int, F32, F64 } kind = Kind::None;
  i128 i = 0;
  float f32 = 0;
  // Filled for both float kinds, so F32 can share the double path whenever the requested type is
  // not float.
  double f64 = 0;
};

// Only `a` is folded to lower case, so `b` must already be lower case; the callers pass lower-case
// literals.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Whole text as a decimal i128: optional sign, one or more ASCII digits; absent on anything else or overflow.
std::optional<i128> parse_i128(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Rejects empty text and a lone sign. A second sign, as in "+-5", fails the digit test below.
  if (s.empty()) return std::nullopt;
  // Accumulate the magnitude; the limit is 2^127 for negatives and 2^127 - 1 otherwise.
  const u128 limit = (static_cast<u128>(1) << 127) - (neg ? 0 : 1);
  u128 acc = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    u128 d = static_cast<u128>(c - '0');
    // Tests before multiplying, so acc * 10 + d never passes the limit. Scaled down to a limit of
    // 127: after 12, the digit 7 passes because (127 - 7) / 10 is 12, while 8 fails because (127 -
    // 8) / 10 is 11.
    if (acc > (limit - d) / 10) return std::nullopt;
    acc = acc * 10 + d;
  }
  // Negating as unsigned lets the magnitude 2^127 become the smallest i128, where a signed
  // negation would overflow.
  return neg ? static_cast<i128>(static_cast<u128>(0) - acc) : static_cast<i128>(acc);
}

// Whole text as a double by the engine's float grammar; locale-free.
std::optional<double> parse_f64(std::string_view s) {
  // The sign is taken off here and put back at the end because std::from_chars does not accept a
  // leading '+'.
  bool neg = false;
  std::string_view body = s;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    neg = body[0] == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequal(body, "inf") || ascii_iequal(body, "infinity")) {
    return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  // The sign of a NaN text is dropped, so "-nan" and "nan" give the same value.
  if (ascii_iequal(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // Grammar check: digits [. digits] with at least one digit, then optional e[sign]digits.
  size_t i = 0;
  size_t int_digits = 0;
  // Counts zeros before the first significant digit; together with frac_leading_zeros it gives the
  // decimal magnitude if the conversion goes out of range.
  size_t leading_zero_int = 0;
  bool seen_nonzero = false;
  while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
    if (body[i] != '0') seen_nonzero = true;
    if (!seen_nonzero) ++leading_zero_int;
    ++i;
    ++int_digits;
  }
  size_t frac_digits = 0;
  size_t frac_leading_zeros = 0;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
      if (!seen_nonzero && body[i] == '0') ++frac_leading_zeros;
      if (body[i] != '0') seen_nonzero = true;
      ++i;
      ++frac_digits;
    }
  }
  // Accepts "5." and ".5" but rejects "." and a bare exponent such as "e5".
  if (int_digits + frac_digits == 0) return std::nullopt;
  int64_t exp = 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
      eneg = body[i] == '-';
      ++i;
    }
    size_t start = i;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
      // Stops accumulating once the exponent reaches 10^9, so a long digit run cannot overflow
      // int64_t. The remaining digits are still consumed, keeping the whole-text check valid.
      if (exp < 1'000'000'000) exp = exp * 10 + (body[i] - '0');
      ++i;
    }
    // An exponent mark needs at least one digit, so "1e" and "1e+" are rejected.
    if (i == start) return std::nullopt;
    if (eneg) exp = -exp;
  }
  if (i != body.size()) return std::nullopt;
  double v = 0;
  auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // std::from_chars leaves v untouched on a range error and uses the same code for too large and
  // too small, so the result has to be chosen here.
  if (res.ec == std::errc::result_out_of_range) {
    // Decide overflow or underflow from the position of the first significant digit.
    if (!seen_nonzero) {
      v = 0;
    } else {
      // k places the first significant digit, so that the value is 0.d... times 10^(k + exp).
      // "1e400" has k = 1 and sum 401, giving infinity; "0.001e-400" has k = -2 and sum -402,
      // giving zero.
      int64_t k = int_digits > leading_zero_int ? static_cast<int64_t>(int_digits - leading_zero_int)
                                                : -static_cast<int64_t>(frac_leading_zeros);
      v = (k + exp > 0) ? std::numeric_limits<double>::infinity() : 0.0;
    }
  } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

// Reduces every readable variant to one integer or float, so any_value_extract needs only one
// conversion per kind. Temporal values give their raw count with no unit scaling; variants without
// a branch below keep Kind::None.
Source source_of(const AnyValue& value) {
  Source s;
  auto set_int = [&](i128 v) {
    s.kind = Source::Kind::Int;
    s.i = v;
  };
  auto text = [&](std::string_view t) {
    // The integer reading goes first because a double would lose digits: "9007199254740993" is
    // 2^53 + 1 and stays exact here. Text such as "1.5", or an integer beyond 128 bits, falls
    // through to the float reading.
    if (auto i = parse_i128(t)) {
      set_int(*i);
    } else if (auto f = parse_f64(t)) {
      s.kind = Source::Kind::F64;
      s.f64 = *f;
    }
  };
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, bool>) {
          set_int(p ? 1 : 0);
        } else if constexpr (std::is_integral_v<P> || std::is_same_v<P, i128>) {
          set_int(static_cast<i128>(p));
        } else if constexpr (std::is_same_v<P, float>) {
          s.kind = Source::Kind::F32;
          s.f32 = p;
          s.f64 = p;
        } else if constexpr (std::is_same_v<P, double>) {
          s.kind = Source::Kind::F64;
          s.f64 = p;
        } else if constexpr (std::is_same_v<P, av::Date>) {
          set_int(p.days);
        } else if constexpr (std::is_same_v<P, av::Datetime> || std::is_same_v<P, av::DatetimeOwned> ||
                             std::is_same_v<P, av::Duration>) {
          set_int(p.value);
        } else if constexpr (std::is_same_v<P, av::Time>) {
          set_int(p.ns);
        } else if constexpr (std::is_same_v<P, av::String>) {
          text(p.text);
        } else if constexpr (std::is_same_v<P, av::StringOwned>) {
          text(p.text.view());
        }
      },
      value.storage());
  return s;
}

template <class N>
constexpr int kBits = std::is_same_v<N, i128> ? 128 : static_cast<int>(sizeof(N) * 8);

// Float to integer: truncate, then test against the exactly representable bounds -2^(b-1) / 2^(b-1) (signed)
// or 0 / 2^b (unsigned), so that the test itself never converts an out-of-range value.
template <class N>
std::optional<N> float_to_int(double x) {
  // NaN has no integer counterpart and is rejected before truncation.
  if (std::isnan(x)) return std::nullopt;
  // Truncating before the range test lets fractions just outside the bounds pass: for uint8_t,
  // 255.9 becomes 255 and -0.9 becomes 0, while 256.0 is absent.
  const double t = std::trunc(x);
  constexpr bool is_signed = std::is_same_v<N, i128> || std::is_signed_v<N>;
  // The upper bound is exclusive because the largest integer may not exist as a double: 2^63 - 1
  // would round up to 2^63, and an inclusive test would then admit 2^63 itself.
  const double hi = std::ldexp(1.0, is_signed ? kBits<N> - 1 : kBits<N>);
  const double lo = is_signed ? -hi : 0.0;
  if (!(t >= lo && t < hi)) return std::nullopt;
  return static_cast<N>(t);
}

template <class N>
std::optional<N> int_to_int(i128 v) {
  // Each i128 fits, and returning early avoids relying on std::numeric_limits for a type it may
  // not cover.
  if constexpr (std::is_same_v<N, i128>) {
    return v;
  } else {
    // Both bounds are widened to 128 bits, so signed and unsigned targets compare without
    // wrapping: -1 is below the uint64_t minimum of 0 and gives absent.
    if (v < static_cast<i128>(std::numeric_limits<N>::min()) ||
        v > static_cast<i128>(std::numeric_limits<N>::max())) {
      return std::nullopt;
    }
    return static_cast<N>(v);
  }
}

// Double to float rounds to nearest; magnitudes past the halfway point above the largest float become infinity.
float narrow_to_f32(double x) {
  // This is 2^128 - 2^103, halfway between the largest float, 2^128 - 2^104, and 2^128. The
  // comparisons include it because a tie rounds to even, which here means infinity. NaN fails both
  // tests and passes through the cast.
  constexpr double kOverflow = 0x1.ffffffp127;
  if (x >= kOverflow) return std::numeric_limits<float>::infinity();
  if (x <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

}  // namespace

template <class N>
std::optional<N> any_value_extract(const AnyValue& value) {
  const Source s = source_of(value);
  switch (s.kind) {
    case Source::Kind::None:
      return std::nullopt;
    case Source::Kind::Int:
      if constexpr (std::is_floating_point_v<N>) {
        // Each 128-bit integer lies within float range, so this never fails, but large values are
        // rounded to the nearest representable one.
        return static_cast<N>(s.i);
      } else {
        return int_to_int<N>(s.i);
      }
    case Source::Kind::F32:
      // Returns the stored float without a round trip through double; other targets fall through
      // to f64, which holds the same value widened exactly.
      if constexpr (std::is_same_v<N, float>) return s.f32;
      [[fallthrough]];
    case Source::Kind::F64:
      if constexpr (std::is_same_v<N, double>) {
        return s.f64;
      } else if constexpr (std::is_same_v<N, float>) {
        return narrow_to_f32(s.f64);
      } else {
        return float_to_int<N>(s.f64);
      }
  }
  return std::nullopt;
}

// The template body is visible only in this source file, so other files can link only against the
// types instantiated here. A new native type needs its own line.
template std::optional<int8_t> any_value_extract<int8_t>(const AnyValue&);
template std::optional<int16_t> any_value_extract<int16_t>(const AnyValue&);
template std::optional<int32_t> any_value_extract<int32_t>(const AnyValue&);
template std::optional<int64_t> any_value_extract<int64_t>(const AnyValue&);
template std::optional<__int128> any_value_extract<__int128>(const AnyValue&);
template std::optional<uint8_t> any_value_extract<uint8_t>(const AnyValue&);
template std::optional<uint16_t> any_value_extract<uint16_t>(const AnyValue&);
template std::optional<uint32_t> any_value_extract<uint32_t>(const AnyValue&);
template std::optional<uint64_t> any_value_extract<uint64_t>(const AnyValue&);
template std::optional<float> any_value_extract<float>(const AnyValue&);
template std::optional<double> any_value_extract<double>(const AnyValue&);

std::optional<uint64_t> any_value_to_u64(const AnyValue& value) { return any_value_extract<uint64_t>(value); }
std::optional<int64_t> any_value_to_i64(const AnyValue& value) { return any_value_extract<int64_t>(value); }

namespace {

// Relies on the AvTag order: UInt8 through Float64 must stay contiguous, with Boolean and the
// temporal tags outside that range.
bool is_numeric_value(const AnyValue& v) { return v.tag() >= AvTag::UInt8 && v.tag() <= AvTag::Float64; }

template <class N>
std::optional<AnyValue> extract_as(const AnyValue& v) {
  // The type N selects the variant of the result, so reading the text "12" as int32_t yields an
  // Int32 value.
  if (auto n = any_value_extract<N>(v)) return AnyValue(*n);
  return std::nullopt;
}

// Floor division and remainder: negative instants round toward negative infinity.
int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  // C++ division truncates toward zero, so a negative inexact quotient is lowered by one: -1 ms
  // over 86400000 ms per day gives day -1 instead of day 0.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

int64_t wrapping_mul(int64_t a, int64_t b) {
  // Multiplies as unsigned because signed overflow is undefined; the product wraps modulo 2^64.
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// Treats the borrowed and owned datetime forms alike; the zone is left out because the casts work
// on the raw count.
std::optional<std::pair<int64_t, TimeUnit>> datetime_parts(const AnyValue& v) {
  if (auto* d = v.get_if<av::Datetime>()) return std::pair{d->value, d->unit};
  if (auto* d = v.get_if<av::DatetimeOwned>()) return std::pair{d->value, d->unit};
  return std::nullopt;
}

std::optional<std::string_view> zone_view(const DataType& t) {
  // The view points into the zone text of `t`, which is why a Datetime result depends on the
  // target's lifetime.
  if (t.time_zone()) return t.time_zone()->view();
  return std::nullopt;
}

// The strict cast to a target that is not a number.
std::optional<AnyValue> cast_non_numeric_strict(const AnyValue& value, const DataType& target) {
  // A case that breaks out of the switch still gets the same-type check at the end; a direct
  // absent return skips it.
  switch (target.tag()) {
    case DTag::Boolean:
      if (is_numeric_value(value)) {
        auto d = any_value_extract<double>(value);
        auto i = value_as_i128(value);
        // Integers are tested exactly through i, floats through d. NaN is not equal to 0.0 and
        // therefore reads as true.
        return AnyValue(i ? *i != 0 : !(*d == 0.0));
      }
      break;
    case DTag::String: {
      if (value.is(AvTag::String)) return value;
      if (value.is(AvTag::StringOwned)) return value;
      std::string text;
      // Unsigned values have their own branch because a UInt64 above the int64_t maximum would be
      // absent in the signed reading below.
      if (value.tag() >= AvTag::UInt8 && value.tag() <= AvTag::UInt64) {
        write_u64_text(text, *any_value_extract<uint64_t>(value));
      } else if (value.is(AvTag::Float32) || value.is(AvTag::Float64)) {
        write_f64_text(text, *any_value_extract<double>(value));
      } else if (auto i = any_value_extract<int64_t>(value)) {
        write_i64_text(text, *i);
      } else {
        return std::nullopt;
      }
      return AnyValue::string_owned(text);
    }
    case DTag::Binary:
      if (auto* s = value.get_if<av::String>()) {
        // Reinterprets the borrowed text in place, so the result lives no longer than that text.
        return av::Binary{std::span(reinterpret_cast<const uint8_t*>(s->text.data()), s->text.size())};
      }
      break;
    case DTag::Date:
      if (is_numeric_value(value)) {
        // The number is taken as a day count: 1.9 truncates to day 1, and a value beyond 32 bits
        // gives absent.
        auto d = any_value_extract<int32_t>(value);
        if (!d) return std::nullopt;
        return av::Date{*d};
      }
      if (auto p = datetime_parts(value)) {
        // Day numbers beyond the 32-bit range cannot come from a 64-bit count of milliseconds or finer.
        return av::Date{static_cast<int32_t>(floor_div(p->first, units_per_day(p->second)))};
      }
      break;
    case DTag::Datetime: {
      const TimeUnit u = target.time_unit();
      if (is_numeric_value(value)) {
        // A plain number is taken as a count already in the target's unit, so nothing is scaled.
        auto i = any_value_extract<int64_t>(value);
        if (!i) return std::nullopt;
        return av::Datetime{*i, u, zone_view(target)};
      }
      if (auto p = datetime_parts(value)) {
        // Rescales the count and attaches the target's zone in place of the source's; the count is
        // not shifted by any zone offset.
        return av::Datetime{convert_time_unit(p->first, p->second, u), u, zone_view(target)};
      }
      if (auto* d = value.get_if<av::Date>()) return av::Datetime{wrapping_mul(d->days, units_per_day(u)), u, {}};
      break;
    }
    case DTag::Duration: {
      const TimeUnit u = target.time_unit();
      if (is_numeric_value(value)) {
        auto i = any_value_extract<int64_t>(value);
        if (!i) return std::nullopt;
        return av::Duration{*i, u};
      }
      if (auto* d = value.get_if<av::Duration>()) return av::Duration{convert_time_unit(d->value, d->unit, u), u};
      if (auto* t = value.get_if<av::Time>()) {
        // A Time is always in nanoseconds, so that is the source unit here.
        return av::Duration{convert_time_unit(t->ns, TimeUnit::Nanoseconds, u), u};
      }
      break;
    }
    case DTag::Time:
      if (is_numeric_value(value)) {
        auto i = any_value_extract<int64_t>(value);
        if (!i) return std::nullopt;
        return av::Time{*i};
      }
      if (auto p = datetime_parts(value)) {
        // The time of day of an instant before 1970 is counted from its own midnight (never negative).
        const int64_t per_day = units_per_day(p->second);
        // For -1 ms the remainder is 86399999 ms, the last millisecond of the previous day.
        const int64_t rem = floor_mod(p->first, per_day);
        return av::Time{convert_time_unit(rem, p->second, TimeUnit::Nanoseconds)};
      }
      break;
    default:
      break;
  }
  // A value already of the target type is returned unchanged, such as a Boolean cast to Boolean.
  if (dtype_of_value(value) == target) return value;
  return std::nullopt;
}

}  // namespace

std::optional<AnyValue> cast_value_strict(const AnyValue& value, const DataType& target) {
  // Numeric targets go through extract_as with their native type, so "300" cast to UInt8 is
  // absent; the second callback handles the other targets.
  return visit_numeric(
      target, [&]<class T>(std::type_identity<T>) { return extract_as<typename T::Native>(value); },
      [&] { return cast_non_numeric_strict(value, target); });
}

}  // namespace vexil
