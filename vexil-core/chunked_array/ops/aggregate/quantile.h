/// Quantiles of numeric columns: the interpolation rule that quantile operations take.
#pragma once

#include <cstdint>

namespace vexil {

/// Interpolation of quantiles, in its fixed one-byte tag order.
enum class QuantileRule : uint8_t { Nearest, Lower, Higher, Midpoint, Linear };

}  // namespace vexil
