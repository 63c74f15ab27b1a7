/// The power functions: pow (a base to an exponent column or value), sqrt and cbrt.
#pragma once

#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"

namespace vexil::plan {

/// Input 0 is the base, input 1 the exponent. Lengths must be equal or one of them 1 (ComputeError
/// "exponent shape: {} in `pow` expression does not match that of the base: {}"). Float bases take
/// the exponent in their own type; integer bases (Int8 to Int64, UInt32, UInt64) meet a float
/// exponent in its float type, else an exponent cast strictly to UInt32 (a refusal carries a hint
/// to cast to float) and wrap. UInt8, UInt16 and Int128 bases are refused like other types. The
/// result keeps the base's name; one row is a Scalar column.
Result<Column> pow_columns(std::span<Column> inputs);
/// The roots of input 0: Float32 stays Float32, every other type is cast to Float64 first.
Result<Column> sqrt_column(std::span<Column> inputs);
Result<Column> cbrt_column(std::span<Column> inputs);

}  // namespace vexil::plan
