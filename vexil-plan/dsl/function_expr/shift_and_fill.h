/// Shift and shift-and-fill: the rows of a column moved by a number of positions, the opened rows
/// null (shift) or filled with a value (shift_and_fill).
#pragma once

#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"

namespace vexil::plan {

/// Input 0 the values, input 1 the periods: one row (ComputeError "n must be a single value."),
/// cast to Int64; a null amount gives nulls of the values' name, type and length.
Result<Column> shift_column(std::span<Column> inputs);
/// As `shift_column`, the opened rows taking row 0 of input 2 (OutOfBounds when it is empty).
/// Numeric and temporal values take the fill converted to their physical type (a value that does
/// not fit leaves the rows null); Boolean, String and List values need a fill of their kind
/// (ComputeError "fill value '{}' is not supported"); Categorical and Enum values select between the
/// shifted column and the fill by a mask. Binary, Null and the types without a physical column
/// here (UInt8, UInt16, Int128, Unknown) are refused with InvalidOperation.
Result<Column> shift_and_fill_column(std::span<Column> inputs);

}  // namespace vexil::plan
