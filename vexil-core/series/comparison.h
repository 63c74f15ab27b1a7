/// The element-wise comparison of two Series: the one comparison entry of the engine.
#pragma once

#include <cstdint>

#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// The element-wise comparisons of two Series.
enum class CompareOp : uint8_t {
  Equal, NullAwareEqual, NotEqual, NullAwareNotEqual, Less, LessEqual, Greater, GreaterEqual,
};

/// Compares two Series element-wise after type coercion; a side of length 1 is broadcast. Not built yet:
/// fails with InvalidOperation "the comparison of Series is not built yet".
Result<BooleanColumn> series_compare(const Series& left, const Series& right, CompareOp op);

}  // namespace vexil
