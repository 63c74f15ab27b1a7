/// Decimal values at the Arrow level: 128-bit integers counting 10^-scale units, and their element kernels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::compute {

/// The largest scale, and scale difference, whose power of ten an i128 holds.
inline constexpr size_t kMaxDecimalScale = 38;

/// 10^exp in i128 (exp <= 38).
arrow::i128 decimal_pow10(size_t exp);

/// The exclusive bound of precision p: 10^p, or the i128 maximum from p = 39 on. A value x has at most p
/// digits when -bound < x < bound.
arrow::i128 decimal_precision_bound(size_t precision);

/// Each value converted to the nearest double, then divided by `divisor` (10^scale for decimals).
arrow::Vec<double> decimal_to_float64_values(std::span<const arrow::i128> values, double divisor);

/// x * factor when the product neither overflows nor leaves (-bound, bound).
inline std::optional<arrow::i128> decimal_scale_up(arrow::i128 x, arrow::i128 factor, arrow::i128 bound) {
  arrow::i128 y;
  if (__builtin_mul_overflow(x, factor, &y) || y <= -bound || y >= bound) return std::nullopt;
  return y;
}

/// x / divisor truncated toward zero when the quotient exists and lies within (-bound, bound).
inline std::optional<arrow::i128> decimal_scale_down(arrow::i128 x, arrow::i128 divisor, arrow::i128 bound) {
  constexpr arrow::i128 kMin = static_cast<arrow::i128>(static_cast<unsigned __int128>(1) << 127);
  if (divisor == 0 || (divisor == -1 && x == kMin)) return std::nullopt;
  const arrow::i128 q = x / divisor;
  if (q <= -bound || q >= bound) return std::nullopt;
  return q;
}

}  // namespace vexil::compute
