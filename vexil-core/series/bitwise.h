/// The element-wise bitwise operations of two Boolean or integer Series.
#pragma once

#include <cstdint>

#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// The bitwise operations of two Series.
enum class BitOp : uint8_t { And, Or, Xor };

/// Applies `op` to two Series element-wise; a side of length 1 is broadcast. Boolean Series combine by
/// three-valued logic (and, or; xor is null where either row is null) and take only a Boolean right side
/// (SchemaMismatch "cannot unpack series of type `{}` into `{}`" otherwise). Integer Series combine their bits;
/// a one-row right side is first cast to the left's type, a longer one must have it. Other left types give
/// InvalidOperation "`bitor` operation not supported for dtype `{}`" (bitand, bitxor). Lengths that differ
/// while neither is 1: InvalidOperation. The result is named after the left Series.
Result<Series> series_bitwise(const Series& left, const Series& right, BitOp op);

}  // namespace vexil
