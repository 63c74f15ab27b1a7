/// Locale-free text-to-number parsers of CSV fields: a word-wise integer parser and a float parser
/// wrapped to the reader's exact float grammar.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace vexil::io {

namespace detail {

/// Returns true when all eight bytes of `w` are ASCII digits.
inline bool all_digits8(uint64_t w) {
  // Each byte must be 0x30..0x39: the high nibble 3 and the low nibble + 6 must not carry.
  return ((w & 0xF0F0F0F0F0F0F0F0ULL) | (((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) ==
         0x3333333333333333ULL;
}

/// Converts eight ASCII digits (first digit in the lowest byte) to their value.
inline uint32_t digits8_value(uint64_t w) {
  w -= 0x3030303030303030ULL;
  w = (w * 10) + (w >> 8);
  w = (((w & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
       (((w >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
      32;
  return static_cast<uint32_t>(w);
}

/// Accumulates the digits of [p, p + len) into `acc` with overflow detection; false on a non-digit
/// or when the value passes `limit`.
inline bool accumulate_digits(const uint8_t* p, size_t len, uint64_t limit, uint64_t& acc) {
  // Leading zeros never change the value and may be arbitrarily many.
  while (len > 0 && *p == '0') {
    ++p;
    --len;
  }
  if (len > 20) {
    for (size_t i = 0; i < len; ++i) {
      if (static_cast<uint8_t>(p[i] - '0') > 9) return false;
    }
    return false;
  }
  uint64_t v = 0;
  if (len <= 19) {
    // Nineteen digits always fit in 64 bits: check the limit once at the end.
    while (len >= 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (!all_digits8(w)) return false;
      v = v * 100000000ULL + digits8_value(w);
      p += 8;
      len -= 8;
    }
    for (size_t i = 0; i < len; ++i) {
      const uint8_t d = static_cast<uint8_t>(p[i] - '0');
      if (d > 9) return false;
      v = v * 10 + d;
    }
    if (v > limit) return false;
  } else {
    for (size_t i = 0; i < len; ++i) {
      const uint8_t d = static_cast<uint8_t>(p[i] - '0');
      if (d > 9) return false;
      if (v > (limit - d) / 10) return false;
      v = v * 10 + d;
    }
  }
  acc = v;
  return true;
}

}  // namespace detail

/// Parses `[+-]?[0-9]+` (only "+" for unsigned types) into T; false when the text has any other
/// byte or the value does not fit. Leading zeros are allowed.
template <std::integral T>
inline bool parse_csv_integer(const uint8_t* p, size_t len, T& out) {
  if (len == 0) return false;
  bool negative = false;
  if (*p == '+' || (std::is_signed_v<T> && *p == '-')) {
    negative = *p == '-';
    ++p;
    --len;
    if (len == 0) return false;
  }
  using U = std::make_unsigned_t<T>;
  const uint64_t limit = std::is_signed_v<T>
                             ? static_cast<uint64_t>(std::numeric_limits<T>::max()) + (negative ? 1 : 0)
                             : static_cast<uint64_t>(std::numeric_limits<T>::max());
  uint64_t v;
  if (!detail::accumulate_digits(p, len, limit, v)) return false;
  // Negation in the unsigned type wraps to the two's complement value (MIN stays representable).
  U u = static_cast<U>(v);
  if (negative) u = static_cast<U>(U{0} - u);
  out = static_cast<T>(u);
  return true;
}

/// Parses a float: `[+-]?` then digits with an optional "." and fraction (at least one digit in
/// all) and an optional exponent `[eE][+-]?[0-9]+`, or the words nan, inf, infinity in any case,
/// each with an optional sign; the whole text must be used. Rounds correctly to T (float directly,
/// not through double). Values beyond the range become infinities, values below it signed zeros.
template <class T>
bool parse_csv_float(const uint8_t* p, size_t len, T& out);

extern template bool parse_csv_float<float>(const uint8_t*, size_t, float&);
extern template bool parse_csv_float<double>(const uint8_t*, size_t, double&);

}  // namespace vexil::io
