/// The general float parser of number texts: std::from_chars held to the reader's grammar.
#include "vexil-arrow/fmt/number_parse.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace vexil::arrow {

namespace {

// Parses float text the short exact path did not take. The sign is removed first, then a text not
// starting with a digit or a point must be one of the accepted words, and the rest goes to
// std::from_chars, which has to use every byte. Since from_chars leaves its output unset when out
// of range, overflows rereads the text to choose infinity or zero, and the sign is applied last.
bool ascii_ieq(const uint8_t* p, size_t len, const char* lower, size_t n) {
  if (len != n) return false;
  for (size_t i = 0; i < n; ++i) {
    // Setting bit 0x20 folds an ASCII capital onto its small letter, so `lower` must hold small
    // letters only.
    if ((p[i] | 0x20) != static_cast<uint8_t>(lower[i])) return false;
  }
  return true;
}

// Bytes below '0' wrap to large unsigned values, so one comparison checks both ends.
bool is_digit(uint8_t c) { return static_cast<uint8_t>(c - '0') <= 9; }

// Decides the direction of an out-of-range result: true when the decimal exponent of the first
// significant digit is positive (an overflow), false for an underflow.
bool overflows(const uint8_t* p, size_t len) {
  size_t i = 0;
  int64_t int_digits = 0;
  while (i < len && p[i] == '0') ++i;
  while (i < len && is_digit(p[i])) {
    ++int_digits;
    ++i;
  }
  int64_t lead_frac_zeros = 0;
  if (i < len && p[i] == '.') {
    ++i;
    if (int_digits == 0) {
      while (i < len && p[i] == '0') {
        ++lead_frac_zeros;
        ++i;
      }
    }
    while (i < len && is_digit(p[i])) ++i;
  }
  int64_t exp = 0;
  if (i < len && (p[i] == 'e' || p[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < len && (p[i] == '+' || p[i] == '-')) neg = p[i++] == '-';
    while (i < len && is_digit(p[i])) {
      // The exponent stops growing after nine significant digits, so a very long one cannot
      // overflow; the remaining digits are still consumed.
      if (exp < 100000000) exp = exp * 10 + (p[i] - '0');
      ++i;
    }
    if (neg) exp = -exp;
  }
  // For 1e400 this is 1 + 400 = 401, an overflow; for 0.001e-400 it is -400 - 2 = -402, an
  // underflow.
  const int64_t magnitude = int_digits > 0 ? int_digits + exp : exp - lead_frac_zeros;
  return magnitude > 0;
}

}  // namespace

namespace detail {

template <class T>
bool parse_float_text_general(const uint8_t* p, size_t len, T& out) {
  if (len == 0) return false;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    --len;
    if (len == 0) return false;
  }
  const uint8_t c = *p;
  if (!is_digit(c) && c != '.') {
    // The words, never from_chars' "nan(...)" forms.
    T v;
    if (ascii_ieq(p, len, "nan", 3)) {
      v = std::numeric_limits<T>::quiet_NaN();
    } else if (ascii_ieq(p, len, "inf", 3) || ascii_ieq(p, len, "infinity", 8)) {
      v = std::numeric_limits<T>::infinity();
    } else {
      return false;
    }
    out = negative ? -v : v;
    return true;
  }
  const char* first = reinterpret_cast<const char*>(p);
  const char* last = first + len;
  T v{};
  auto r = std::from_chars(first, last, v, std::chars_format::general);
  // Rejects trailing bytes, as in "1.5x" or the unfinished exponent of "1e".
  if (r.ptr != last) return false;
  if (r.ec == std::errc::result_out_of_range) {
    v = overflows(p, len) ? std::numeric_limits<T>::infinity() : T{0};
  } else if (r.ec != std::errc()) {
    return false;
  }
  out = negative ? -v : v;
  return true;
}

template bool parse_float_text_general<float>(const uint8_t*, size_t, float&);
template bool parse_float_text_general<double>(const uint8_t*, size_t, double&);

}  // namespace detail

}  // namespace vexil::arrow
