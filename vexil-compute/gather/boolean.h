/// Boolean gather: values and validity bits of a BooleanArray at row positions.
#pragma once

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"

namespace vexil::compute {

/// Gathers `source` at `indices`: row i is null when index i is null or names a null row. Validity work is
/// done only on the sides that hold nulls; with null indices only, the indices' validity is shared.
/// Unchecked: every valid index must be below the source length.
arrow::BooleanArray gather_boolean(const arrow::BooleanArray& source, const arrow::PrimitiveArray<uint32_t>& indices);

}  // namespace vexil::compute
