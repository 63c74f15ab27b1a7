/// The row of the smallest and of the largest value of a Series.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-core/series/series.h"

namespace vexil {

/// The position (over all chunks, null rows counted) of the first smallest or largest non-null value;
/// absent for a column without a non-null value or of a type without an order here (Enum, Binary,
/// List, Null). Numbers and temporal values compare by value (Int8 and Int16 included), strings byte by
/// byte, Categoricals by code (Physical order) or by category text (Lexical order). NaN never wins:
/// it is the answer only when every non-null value is NaN, and then the first one. Sorted flags answer
/// without a scan where they can.
std::optional<uint64_t> arg_min(const Series& s);
std::optional<uint64_t> arg_max(const Series& s);

}  // namespace vexil
