/// Conversions out of a BooleanArray: to the ten numeric types (true 1, false 0) and to the two view types.
#pragma once

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-compute/cast/primitive_to.h"

namespace vexil::compute {

/// Returns 1 for a set value bit and 0 for an unset one (null slots converted like the others), with the plain
/// dtype of O and the source validity shared (kept even without unset bits).
template <CastNumeric O>
arrow::PrimitiveArray<O> boolean_to_primitive(const arrow::BooleanArray& source);

/// Returns the views "true" / "false" (all inline, no data buffer); no validity unless a null was met.
arrow::BinaryViewArray boolean_to_binview(const arrow::BooleanArray& source);
/// As `boolean_to_binview`, relabelled as UTF-8 views.
arrow::Utf8ViewArray boolean_to_utf8view(const arrow::BooleanArray& source);

}  // namespace vexil::compute
