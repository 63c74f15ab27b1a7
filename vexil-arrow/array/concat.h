/// Concatenation of arrays of one data type into one array.
#pragma once

#include <span>

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Copies every entry of `arrays`, in order, into one new array (sharing nothing with the inputs).
/// InvalidOperation "concat requires input of at least one array" for an empty list, "It is not possible to
/// concatenate arrays of different data types." when a type differs, or the growable dispatch's error.
Result<ArrayRef> concatenate_arrays(std::span<const Array* const> arrays);

/// Joins `arrays` into one array: a single array comes back as a clone sharing its storages, several are
/// copied through one growable sized for their total length. The types are not compared here (the growable
/// refuses sources of another type). InvalidOperation "concat requires input of at least one array" for an
/// empty list; the growable dispatch's errors pass through.
Result<ArrayRef> concat_arrays(std::span<const Array* const> arrays);

/// `concatenate_arrays` that copies a block of entries at a time and looks at the stop flag of the
/// call between blocks: the same array, or the interrupted error once the call is asked to stop.
Result<ArrayRef> concatenate_arrays_until_stopped(std::span<const Array* const> arrays);

}  // namespace vexil::arrow
