/// Empty and all-null arrays of any data type, made without knowing the concrete array kind.
#pragma once

#include <cstddef>

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Returns the empty array of `dtype` (the result keeps `dtype`, Extension wrappers included; nested
/// children are typed by the wrapped type). InvalidOperation "operator does not support primitive `{}`" for
/// Int256, UInt128, DaysMs and MonthDayNano, also nested in another type; ComputeError "FixedSizeBinaryArray
/// expects a positive size" for a width of 0.
Result<ArrayRef> try_new_empty_array(ArrowDataType dtype);
/// Returns `length` nulls of `dtype`; errors as `try_new_empty_array`.
Result<ArrayRef> try_new_null_array(ArrowDataType dtype, size_t length);

/// As `try_new_empty_array` for types whose arrays exist (an array's own type); a failure panics.
ArrayRef new_empty_array(ArrowDataType dtype);
/// As `try_new_null_array`; a failure panics.
ArrayRef new_null_array(ArrowDataType dtype, size_t length);

/// Returns `array`, whose type can hold only nulls, as an array of `target` and the same length: nested
/// fixed-size lists, large lists and structs keep their shape (offsets, widths, validity) and retype their
/// children; any other target gives all nulls. List levels get a nullable child "item". A target that does
/// not fit the array's shape is a broken invariant (panic).
ArrayRef retype_null_nested_array(const Array& array, const ArrowDataType& target);

}  // namespace vexil::arrow
