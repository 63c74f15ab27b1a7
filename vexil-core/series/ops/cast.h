/// The Series-level cast services beside `series_cast`: resolution of unresolved targets, the reinterpreting
/// cast, and the error of a strict cast that lost values.
#pragma once

#include <optional>

#include "vexil-core/series/series.h"

namespace vexil {

/// Returns the concrete type an unresolved target stands for (also under List layers), or none when the target
/// stays as it is: Unknown(Int) by the literal's range (Int32, Int64, UInt64, else Null), Unknown(Float)
/// Float64, Unknown(Str) String.
std::optional<DataType> materialize_cast_target(const DataType& dtype);

/// Casts without checking that the values fit (numbers wrap, Binary becomes String unvalidated), for callers
/// that know they do.
Result<Series> series_cast_unchecked(const Series& s, const DataType& dtype);

/// Returns the error of a strict cast of `input` whose non-strict result `out` holds more nulls: InvalidOperation
/// "conversion from `{}` to `{}` failed in column '{}' for {} out of {} values: {}" listing the failing input
/// values, with a hint for String to Date or Datetime and for Enum targets.
EngineError strict_cast_error(const Series& input, const Series& out);

}  // namespace vexil
