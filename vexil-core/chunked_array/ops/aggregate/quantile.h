/// Quantiles of numeric columns: the interpolation rule that quantile operations take.
#pragma once

#include "vexil-arrow/compute/quantile.h"

namespace vexil {

using arrow::QuantileRule;

}  // namespace vexil
