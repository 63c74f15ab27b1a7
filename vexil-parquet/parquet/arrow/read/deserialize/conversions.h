/// Per-value conversions from Parquet physical values to Arrow native values: two's-complement
/// width casts, day counts to milliseconds, time-unit scaling and INT96 timestamps. All wrap in
/// 64-bit arithmetic instead of failing, as the format's writers expect.
#pragma once

#include <cstdint>
#include <cstring>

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

/// INT96 to a timestamp of the unit given by `kUnit` (0 s, 1 ms, 2 us, 3 ns).
template <int kUnit>
struct Int96Conversion {
  int64_t operator()(const Int96& v) const {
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
