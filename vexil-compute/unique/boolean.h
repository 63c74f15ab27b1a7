/// Which of false, true and null a boolean column holds, from bit counts.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/boolean/boolean.h"

namespace vexil::compute {

/// Flags of the entries seen: 1 a valid false, 2 a valid true, 4 a null.
using BooleanSeenFlags = uint32_t;
inline constexpr BooleanSeenFlags kSeenFalse = 1, kSeenTrue = 2, kSeenNull = 4, kSeenAll = 7;

/// ORs the entries of `array` into `flags` (an empty array adds none); no per-element loop.
void boolean_seen_append(BooleanSeenFlags& flags, const arrow::BooleanArray& array);

/// Returns the number of distinct non-null values the flags record (0, 1 or 2).
inline uint32_t boolean_seen_distinct_values(BooleanSeenFlags flags) {
  return (flags & 3) - ((flags & 3) >> 1);
}

}  // namespace vexil::compute
