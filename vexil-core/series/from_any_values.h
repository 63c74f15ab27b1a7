/// Series from a sequence of AnyValues: the typed builders in strict and lenient mode, and type inference.
#pragma once

#include <span>

#include "vexil-core/series/series.h"

namespace vexil {

// `series_from_any_values_and_dtype` (declared in series.h): strict mode accepts only values already of the
// target's form and reports the first other one; lenient mode converts what it can and makes the rest null.
// No values give an empty Series of any type. UInt8, UInt16, Int128, BinaryOffset and Unknown are refused
// with InvalidOperation "constructing a Series with data type {} from AnyValues is not supported".

/// Infers the type (strict: the first real value's; lenient: the supertype of all) and builds the Series.
Result<Series> series_from_any_values(NameStr name, std::span<const AnyValue> values, bool strict);
/// Returns the type of the first value that is neither Null nor an all-null List (Null when none).
DataType first_non_null_dtype(std::span<const AnyValue> values);
/// Returns SchemaMismatch "unexpected value while building Series of type {}; found value of type {}: {}".
EngineError unexpected_value_error(const DataType& dtype, const AnyValue& value);

}  // namespace vexil
