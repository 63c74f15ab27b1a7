/// Checked concatenation of arrays of one data type into one new array.
#pragma once

#include <span>

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Copies every entry of `arrays`, in order, into one new array (sharing nothing with the inputs).
/// InvalidOperation "concat requires input of at least one array" for an empty list, "It is not possible to
/// concatenate arrays of different data types." when a type differs, or the growable dispatch's error.
Result<ArrayRef> concatenate_arrays(std::span<const Array* const> arrays);

}  // namespace vexil::arrow
