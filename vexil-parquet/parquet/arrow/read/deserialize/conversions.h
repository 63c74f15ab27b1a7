/// Per-value conversions from Parquet physical values to Arrow native values: two's-complement
/// width casts, day counts to milliseconds, time-unit scaling, INT96 timestamps, big-endian
/// decimals and INTERVAL records. All wrap in 64-bit arithmetic instead of failing, as the
/// format's writers expect.
#pragma once

#include <cstdint>
#include <cstring>

#include "vexil-arrow/array/primitive/native.h"
#include "vexil-parquet/parquet/types/native.h"

namespace vexil::parquet {

/// Keeps the value's bits: narrowing keeps the low bits, widening extends by the source's sign.
template <class T>
struct CastConversion {
  template <class P>
  T operator()(P v) const {
    return static_cast<T>(v);
  }
};

/// Widens a 32- or 64-bit decimal by its sign to 128 or 256 bits.
template <class T>
struct SignExtendConversion {
  template <class P>
  T operator()(P v) const {
    if constexpr (std::is_same_v<T, arrow::i256>) {
      return arrow::i256_from_i128(arrow::i128(v));
    } else {
      return T(v);
    }
  }
};

/// The n-byte (1 to 16) big-endian two's-complement integer at `bytes`, sign-extended.
arrow::i128 decimal_from_be_bytes_128(const uint8_t* bytes, size_t n);
/// The n-byte (1 to 32) big-endian two's-complement integer at `bytes`, sign-extended.
arrow::i256 decimal_from_be_bytes_256(const uint8_t* bytes, size_t n);

/// The fields of a 12-byte INTERVAL record: little-endian months, days and milliseconds.
inline int32_t interval_months_from_bytes(const uint8_t* bytes) {
  int32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}
inline arrow::days_ms interval_days_ms_from_bytes(const uint8_t* bytes) {
  arrow::days_ms v;
  std::memcpy(&v.days, bytes + 4, 4);
  std::memcpy(&v.milliseconds, bytes + 8, 4);
  return v;
}

/// Days since the epoch to milliseconds.
constexpr int64_t date_days_to_ms(int32_t days) { return int64_t(days) * 86'400'000; }

struct DaysToMsConversion {
  int64_t operator()(int32_t v) const { return date_days_to_ms(v); }
};

/// Multiplies by a unit factor, wrapping on overflow.
struct MultiplyByConversion {
  int64_t factor;
  int64_t operator()(int64_t v) const { return int64_t(uint64_t(v) * uint64_t(factor)); }
};

/// Divides by a unit factor (1000, 10^6 or 10^9), truncating toward zero.
struct DivideByConversion {
  int64_t factor;
  int64_t operator()(int64_t v) const { return v / factor; }
};

namespace detail {
// 2440588 (the Julian day of 1970-01-01) days in each unit, modulo 2^64 for nanoseconds.
inline constexpr uint64_t kEpochNanos = 7'952'618'389'194'932'224ULL;
inline constexpr uint64_t kNanosPerDay = 86'400'000'000'000ULL;

inline void split_int96(const Int96& v, int64_t& nanos, uint64_t& day) {
  uint64_t lo = uint64_t(v[0]) | (uint64_t(v[1]) << 32);
  nanos = int64_t(lo);
  day = v[2];
}
}  // namespace detail

inline int64_t int96_timestamp_ns(const Int96& v) {
  int64_t nanos;
  uint64_t day;
  detail::split_int96(v, nanos, day);
  return int64_t(uint64_t(nanos) + day * detail::kNanosPerDay - detail::kEpochNanos);
}
inline int64_t int96_timestamp_us(const Int96& v) {
  int64_t nanos;
  uint64_t day;
  detail::split_int96(v, nanos, day);
  return int64_t(uint64_t(nanos / 1000) + day * 86'400'000'000ULL - 210'866'803'200'000'000ULL);
}
inline int64_t int96_timestamp_ms(const Int96& v) {
  int64_t nanos;
  uint64_t day;
  detail::split_int96(v, nanos, day);
  return int64_t(uint64_t(nanos / 1'000'000) + day * 86'400'000ULL - 210'866'803'200'000ULL);
}
inline int64_t int96_timestamp_s(const Int96& v) {
  int64_t nanos;
  uint64_t day;
  detail::split_int96(v, nanos, day);
  return int64_t(uint64_t(nanos / 1'000'000'000) + day * 86'400ULL - 210'866'803'200ULL);
}

/// True when the INT96 timestamp `v` is a 64-bit count of the unit given by `kUnit` (0 s, 1 ms,
/// 2 us, 3 ns): year 9999 overflows nanoseconds, and the wrapped count would be another date.
template <int kUnit>
bool int96_timestamp_fits(const Int96& v) {
  static constexpr __int128 kPerDay[] = {86'400, 86'400'000, 86'400'000'000, 86'400'000'000'000};
  static constexpr int64_t kPerUnit[] = {1'000'000'000, 1'000'000, 1'000, 1};
  int64_t nanos;
  uint64_t day;
  detail::split_int96(v, nanos, day);
  const __int128 t = (__int128(day) - 2'440'588) * kPerDay[kUnit] + nanos / kPerUnit[kUnit];
  return t >= INT64_MIN && t <= INT64_MAX;
}

/// INT96 to a timestamp of the unit given by `kUnit` (0 s, 1 ms, 2 us, 3 ns). With `out_of_range`
/// set, a value that does not fit raises the flag (shared by every copy of the conversion).
template <int kUnit>
struct Int96Conversion {
  bool* out_of_range = nullptr;
  int64_t operator()(const Int96& v) const {
    if (out_of_range != nullptr && !int96_timestamp_fits<kUnit>(v)) *out_of_range = true;
    if constexpr (kUnit == 0) {
      return int96_timestamp_s(v);
    } else if constexpr (kUnit == 1) {
      return int96_timestamp_ms(v);
    } else if constexpr (kUnit == 2) {
      return int96_timestamp_us(v);
    } else {
      return int96_timestamp_ns(v);
    }
  }
};

/// The exact binary16 to binary32 conversion of a little-endian FLOAT16 value.
float float16_bytes_to_f32(const uint8_t* bytes);

}  // namespace vexil::parquet
