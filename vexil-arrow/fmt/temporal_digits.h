/// Digit writers of date, clock and datetime texts into a caller's character buffer: the one place that
/// spells these texts, shared by the value texts of single values and the texts of whole arrays.
#pragma once

#include <cstdint>
#include <cstring>

#include "vexil-arrow/temporal_conversions.h"

namespace vexil::arrow {

/// Room enough for any text these writers produce together: a date (13), a blank, a clock with nine
/// fraction digits (18) and an offset (6).
inline constexpr size_t kMaxDatetimeTextLen = 40;

namespace detail {

inline constexpr char kTwoDigits[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* write_2(char* p, uint32_t v) {
  std::memcpy(p, kTwoDigits + 2 * v, 2);
  return p + 2;
}

// Writes `v` (< 10^width) zero-padded to exactly `width` digits.
inline char* write_padded(char* p, uint64_t v, int width) {
  for (int i = width - 1; i >= 0; --i) {
    p[i] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  return p + width;
}

}  // namespace detail

/// Writes the date of `days` since 1970-01-01 as 2024-01-31; years outside 0 to 9999 carry their sign
/// and at least four digits (+10000-01-01, -0001-12-31). `days` lies within the calendar's range.
inline char* write_date_digits(char* p, int64_t days) {
  const CivilDate d = civil_from_days(days);
  if (d.year >= 0 && d.year <= 9999) {
    const auto y = static_cast<uint32_t>(d.year);
    p = detail::write_2(p, y / 100);
    p = detail::write_2(p, y % 100);
  } else {
    *p++ = d.year < 0 ? '-' : '+';
    const uint64_t y = static_cast<uint64_t>(d.year < 0 ? -d.year : d.year);
    int width = 4;
    for (uint64_t t = y / 10000; t != 0; t /= 10) ++width;
    p = detail::write_padded(p, y, width);
  }
  *p++ = '-';
  p = detail::write_2(p, d.month);
  *p++ = '-';
  return detail::write_2(p, d.day);
}

/// Writes a second of the day (0 to 86399) as 12:30:00.
inline char* write_hms_digits(char* p, int64_t second_of_day) {
  const auto s = static_cast<uint32_t>(second_of_day);
  p = detail::write_2(p, s / 3600);
  *p++ = ':';
  p = detail::write_2(p, s / 60 % 60);
  *p++ = ':';
  return detail::write_2(p, s % 60);
}

/// Writes "." and the first `digits` (3, 6 or 9) digits of the nanoseconds of a second.
inline char* write_fraction_digits(char* p, int64_t nanos, int digits) {
  *p++ = '.';
  uint64_t v = static_cast<uint64_t>(nanos);
  if (digits == 3) v /= 1'000'000;
  if (digits == 6) v /= 1000;
  return detail::write_padded(p, v, digits);
}

/// Writes a time of day: the clock, then a fraction only when `nanos` is not zero, of 3, 6 or 9 digits as
/// the value needs (00:00:01.500, 00:00:00.000001).
inline char* write_clock_digits(char* p, int64_t second_of_day, int64_t nanos) {
  p = write_hms_digits(p, second_of_day);
  if (nanos == 0) return p;
  const int digits = nanos % 1'000'000 == 0 ? 3 : nanos % 1000 == 0 ? 6 : 9;
  return write_fraction_digits(p, nanos, digits);
}

/// Writes an offset in seconds east of UTC (less than a day) as +HH:MM.
inline char* write_offset_digits(char* p, int64_t offset_seconds) {
  *p++ = offset_seconds < 0 ? '-' : '+';
  const auto m = static_cast<uint32_t>((offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60);
  p = detail::write_2(p, m / 60);
  *p++ = ':';
  return detail::write_2(p, m % 60);
}

}  // namespace vexil::arrow
