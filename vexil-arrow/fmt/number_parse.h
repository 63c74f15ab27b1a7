/// Locale-free text-to-number parsers of the engine's one number grammar (CSV fields, text casts): a word-wise
/// integer parser and a float parser held to the exact float grammar.
#pragma once

#include <bit>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>


namespace vexil::arrow {

namespace detail {

/// Returns the eight bytes at `p` as a little-endian word.
[[gnu::always_inline]] inline uint64_t load_le(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

/// Returns true when all eight bytes of `w` are ASCII digits.
[[gnu::always_inline]] inline bool all_digits8(uint64_t w) {
  // Each byte must be 0x30..0x39: the high nibble 3 and the low nibble + 6 must not carry.
  return ((w & 0xF0F0F0F0F0F0F0F0ULL) |
          (((w + 0x0606060606060606ULL) & 0xF0F0F0F0F0F0F0F0ULL) >> 4)) == 0x3333333333333333ULL;
}

/// Converts eight ASCII digits (first digit in the lowest byte) to their value.
[[gnu::always_inline]] inline uint32_t digits8_value(uint64_t w) {
  w -= 0x3030303030303030ULL;
  w = (w * 10) + (w >> 8);
  w = (((w & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
       (((w >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
      32;
  return static_cast<uint32_t>(w);
}

/// Powers of ten as integers, up to 10^8.
inline constexpr uint64_t kPow10U64[] = {1,      10,      100,      1000,     10000,
                                         100000, 1000000, 10000000, 100000000};

/// Returns the 4..8 bytes at `p` as the last bytes of an eight-byte word led by '0' bytes (first
/// byte lowest), read with two overlapping four-byte loads, so never outside [p, p + len).
[[gnu::always_inline]] inline uint64_t digits_word(const uint8_t* p, size_t len) {
  uint32_t lo, hi;
  std::memcpy(&lo, p, 4);
  std::memcpy(&hi, p + len - 4, 4);
  if constexpr (std::endian::native == std::endian::big) {
    lo = __builtin_bswap32(lo);
    hi = __builtin_bswap32(hi);
  }
  const uint64_t text = uint64_t{lo} | (uint64_t{hi} << (8 * (len - 4)));
  if (len == 8) return text;
  return (text << (8 * (8 - len))) | (0x3030303030303030ULL >> (8 * len));
}

/// Accumulates the digits of [p, p + len) into `acc` with overflow detection; false on a non-digit
/// or when the value passes `limit`.
[[gnu::always_inline]] inline bool accumulate_digits(const uint8_t* p, size_t len, uint64_t limit,
                                                     uint64_t& acc) {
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
    while (len > 8) {
      uint64_t w;
      std::memcpy(&w, p, 8);
      if (!all_digits8(w)) return false;
      v = v * 100000000ULL + digits8_value(w);
      p += 8;
      len -= 8;
    }
    if (len >= 4) {
      const uint64_t w = digits_word(p, len);
      if (!all_digits8(w)) return false;
      v = v * kPow10U64[len] + digits8_value(w);
    } else {
      for (size_t i = 0; i < len; ++i) {
        const uint8_t d = static_cast<uint8_t>(p[i] - '0');
        if (d > 9) return false;
        v = v * 10 + d;
      }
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
[[gnu::always_inline]] inline bool parse_integer_text(const uint8_t* p, size_t len, T& out) {
  if (len == 0) return false;
  bool negative = false;
  if (*p == '+' || (std::is_signed_v<T> && *p == '-')) {
    negative = *p == '-';
    ++p;
    --len;
    if (len == 0) return false;
  }
  using U = std::make_unsigned_t<T>;
  const uint64_t limit =
      std::is_signed_v<T>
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

namespace detail {

/// Powers of ten that are exact in double (up to 1e22) and in float (up to 1e10).
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                         1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                         1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr float kExactPow10f[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                         1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

/// Returns a word whose bytes are nonzero from the first byte of `w` (lowest) that is not an ASCII
/// digit on; the bytes before it are zero. (A later byte may be flagged falsely: only the first
/// one is meant.)
[[gnu::always_inline]] inline uint64_t non_digit_bytes(uint64_t w) {
  constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ULL;
  constexpr uint64_t kThrees = 0x3030303030303030ULL;
  return ((w & kHigh) ^ kThrees) | (((w + 0x0606060606060606ULL) & kHigh) ^ kThrees);
}

/// Returns the offset of the first byte of [p, p + len) (len >= 8) that is not an ASCII digit, or
/// len; reads only inside the range.
[[gnu::always_inline]] inline size_t first_non_digit(const uint8_t* p, size_t len) {
  size_t i = 0;
  for (; i + 8 <= len; i += 8) {
    const uint64_t m = non_digit_bytes(load_le(p + i));
    if (m != 0) return i + (static_cast<size_t>(std::countr_zero(m)) >> 3);
  }
  if (i < len) {
    // The last bytes by an overlapping load; the bytes before `i` in it are digits already seen.
    const uint64_t seen = (uint64_t{1} << (8 * (8 - (len - i)))) - 1;
    const uint64_t m = non_digit_bytes(load_le(p + len - 8)) & ~seen;
    if (m != 0) return len - 8 + (static_cast<size_t>(std::countr_zero(m)) >> 3);
  }
  return len;
}

/// Appends the digits of [s, s + n) to `v` (v * 10^n + their value), eight at a time; false on a
/// byte that is not a digit. The run lies in [begin, end), which is at least 8 bytes long, and only
/// bytes of it are read. The caller keeps the total below 20 digits.
[[gnu::always_inline]] inline bool append_digit_run(const uint8_t* s, size_t n, const uint8_t* begin,
                                                    const uint8_t* end, uint64_t& v) {
  constexpr uint64_t kZeros = 0x3030303030303030ULL;
  while (n >= 8) {
    const uint64_t w = load_le(s);
    if (!all_digits8(w)) return false;
    v = v * 100000000ULL + digits8_value(w);
    s += 8;
    n -= 8;
  }
  if (n == 0) return true;
  uint64_t w;
  const unsigned pad = static_cast<unsigned>(8 - n);  // '0' bytes in front of the run's digits
  if (end - s >= 8) {
    w = (load_le(s) << (8 * pad)) | (kZeros >> (8 * n));
  } else if (s + n - begin >= 8) {
    const uint64_t low = (uint64_t{1} << (8 * pad)) - 1;
    w = (load_le(s + n - 8) & ~low) | (kZeros & low);
  } else if (n >= 4) {
    w = digits_word(s, n);
  } else {
    for (size_t i = 0; i < n; ++i) {
      const uint8_t d = static_cast<uint8_t>(s[i] - '0');
      if (d > 9) return false;
      v = v * 10 + d;
    }
    return true;
  }
  if (!all_digits8(w)) return false;
  v = v * kPow10U64[n] + digits8_value(w);
  return true;
}

/// An unsigned decimal as its digits (an integer) and the number of them after the point, both
/// exact in the float type: its value is then one IEEE division of two exact operands, which is
/// the correctly rounded result.
struct ExactDecimal {
  uint64_t digits = 0;
  uint32_t frac = 0;
};

/// Returns the value of `d` in T, rounded correctly.
template <class T>
[[gnu::always_inline]] inline T exact_decimal_value(ExactDecimal d) {
  if constexpr (std::is_same_v<T, double>) {
    return static_cast<double>(d.digits) / kExactPow10[d.frac];
  } else {
    static_assert(std::is_same_v<T, float>);
    return static_cast<float>(d.digits) / kExactPow10f[d.frac];
  }
}

/// Reads an unsigned `[0-9]*(.[0-9]*)?` of at least one and at most 19 digits whose digits, as
/// an integer, are exact in T and whose fraction has an exact power of ten in T. Returns false
/// (out untouched) for any other text, which the general parser then handles. Texts of 9 bytes
/// or more are read eight digits at a time.
template <class T>
[[gnu::always_inline]] inline bool simple_decimal_parts(const uint8_t* p, size_t len,
                                                        ExactDecimal& out) {
  // At most 19 digits and a point: the digits then never overflow 64 bits.
  if (len > 20) return false;
  uint64_t w = 0;
  size_t digits;
  size_t frac = 0;
  if (len >= 9) {
    const uint8_t* const end = p + len;
    const size_t point = first_non_digit(p, len);
    if (point == len) {
      if (len > 19 || !append_digit_run(p, len, p, end, w)) return false;
      digits = len;
    } else {
      if (p[point] != '.') return false;
      frac = len - point - 1;
      digits = len - 1;
      if (!append_digit_run(p, point, p, end, w) ||
          !append_digit_run(p + point + 1, frac, p, end, w)) {
        return false;
      }
    }
  } else {
    const uint8_t* const end = p + len;
    const uint8_t* q = p;
    for (; q < end; ++q) {
      const uint8_t d = static_cast<uint8_t>(*q - '0');
      if (d > 9) break;
      w = w * 10 + d;
    }
    digits = static_cast<size_t>(q - p);
    if (q < end) {
      if (*q != '.') return false;
      const uint8_t* const start = ++q;
      for (; q < end; ++q) {
        const uint8_t d = static_cast<uint8_t>(*q - '0');
        if (d > 9) return false;
        w = w * 10 + d;
      }
      frac = static_cast<size_t>(end - start);
      digits += frac;
    }
  }
  if (digits == 0 || digits > 19) return false;
  if constexpr (std::is_same_v<T, double>) {
    if (w > (uint64_t{1} << 53) || frac > 22) return false;
  } else {
    static_assert(std::is_same_v<T, float>);
    if (w > (uint64_t{1} << 24) || frac > 10) return false;
  }
  out = {w, static_cast<uint32_t>(frac)};
  return true;
}

/// Reads an unsigned decimal of 4..8 bytes with at most one "." and digits otherwise (seven digits
/// with the point: exact in float and double; eight without: one rounding of the integer), a word
/// at a time: the point is found by a byte mask and squeezed out, and the digits are converted
/// together. The parts are the ones `simple_decimal_parts` gives. False for any other text.
[[gnu::always_inline]] inline bool short_decimal_word_parts(const uint8_t* p, size_t len,
                                                            ExactDecimal& out) {
  if (len < 4) return false;  // two overlapping four-byte loads need four bytes
  uint64_t w = digits_word(p, len);
  constexpr uint64_t kDots = 0x2E2E2E2E2E2E2E2EULL;
  const uint64_t t = w ^ kDots;
  const uint64_t dot = ~(((t & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | t |
                         0x7F7F7F7F7F7F7F7FULL);
  size_t frac = 0;
  if (dot != 0) {
    if ((dot & (dot - 1)) != 0) return false;  // two points
    const unsigned d = static_cast<unsigned>(std::countr_zero(dot)) >> 3;  // byte of the point
    frac = 7 - d;
    // Bytes before the point move up one place over it; a '0' fills the lowest byte.
    const uint64_t below = d == 0 ? 0 : (w & ((uint64_t{1} << (8 * d)) - 1)) << 8;
    const uint64_t above = d == 7 ? 0 : w & ~((uint64_t{1} << (8 * (d + 1))) - 1);
    w = below | above | 0x30;
  }
  if (!all_digits8(w)) return false;
  out = {digits8_value(w), static_cast<uint32_t>(frac)};
  return true;
}

/// Reads `[+-]?` and an exact decimal (see `ExactDecimal`); false for any other text, which only
/// the general parser reads. The value is `exact_decimal_value`, negated when `negative`.
template <class T>
[[gnu::always_inline]] inline bool exact_float_parts(const uint8_t* p, size_t len, bool& negative,
                                                     ExactDecimal& out) {
  if (len == 0) return false;
  negative = *p == '-';
  const size_t skip = (negative || *p == '+') ? 1 : 0;
  if (len - skip <= 8 && short_decimal_word_parts(p + skip, len - skip, out)) return true;
  return simple_decimal_parts<T>(p + skip, len - skip, out);
}

/// The general float parser behind `parse_float_text` (words, exponents, long digit strings).
template <class T>
bool parse_float_text_general(const uint8_t* p, size_t len, T& out);

extern template bool parse_float_text_general<float>(const uint8_t*, size_t, float&);
extern template bool parse_float_text_general<double>(const uint8_t*, size_t, double&);

}  // namespace detail

/// Parses a float: `[+-]?` then digits with an optional "." and fraction (at least one digit in
/// all) and an optional exponent `[eE][+-]?[0-9]+`, or the words nan, inf, infinity in any case,
/// each with an optional sign; the whole text must be used. Rounds correctly to T (float directly,
/// not through double). Values beyond the range become infinities, values below it signed zeros.
template <class T>
[[gnu::always_inline]] inline bool parse_float_text(const uint8_t* p, size_t len, T& out) {
  // Plain decimals with few digits take the exact short path; everything else the general one.
  bool negative;
  detail::ExactDecimal d;
  if (detail::exact_float_parts<T>(p, len, negative, d)) {
    const T v = detail::exact_decimal_value<T>(d);
    out = negative ? -v : v;
    return true;
  }
  return detail::parse_float_text_general<T>(p, len, out);
}

}  // namespace vexil::arrow
