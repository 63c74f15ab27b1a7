/// The one entry of the cast layer: converts one Arrow array (one chunk) to a target ArrowDataType.
#pragma once

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/datatypes/datatype.h"
#include "vexil-error/result.h"

namespace vexil::compute {

/// Converts `array` to `to` and returns a new boxed array of that type; the source is never changed.
///
/// `overflow_wraps` is read only by the numeric pair conversions: true converts every value plainly (integers keep
/// their low bits, floats truncate and saturate), false turns a value the target cannot hold into null. The entry
/// forces it true for the widening pairs, where no value can fall out of range. `lenient_parse` is read only by
/// the text-parsing conversions; every caller outside the cast layer passes false.
///
/// Equal types share every buffer. An unsupported pair fails with InvalidOperation "casting from {} to {} not
/// supported" (the debug texts of both types); the errors of the selected conversion are returned unchanged.
/// Reentrant: any thread may cast any number of arrays at once.
Result<arrow::ArrayRef> cast_array(const arrow::Array& array, const arrow::ArrowDataType& to, bool overflow_wraps,
                                   bool lenient_parse);

/// `cast_array` with both flags false: values out of range become null.
Result<arrow::ArrayRef> cast_array_checked(const arrow::Array& array, const arrow::ArrowDataType& to);

/// `cast_array` with `overflow_wraps` true and `lenient_parse` false.
Result<arrow::ArrayRef> cast_array_wrapping(const arrow::Array& array, const arrow::ArrowDataType& to);

/// Returns the unsupported-pair error "casting from {} to {} not supported" for the two types.
EngineError cast_unsupported_error(const arrow::ArrowDataType& from, const arrow::ArrowDataType& to);

}  // namespace vexil::compute
