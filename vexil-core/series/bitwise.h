/// The element-wise bitwise operations of two Boolean or integer Series.
#pragma once

#include <cstdint>

#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// The bitwise operations of two Series.
enum class BitOp : uint8_t { And, Or, Xor };

/// Applies `op` to two Boolean or integer Series element-wise; a side of length 1 is broadcast. Not built
/// yet: fails with InvalidOperation "the bitwise operation of columns is not built yet".
Result<Series> series_bitwise(const Series& left, const Series& right, BitOp op);

}  // namespace vexil
