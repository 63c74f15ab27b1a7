/// The dynamic comparison entry: two arrays held through the Array interface, compared row by row.
///
/// One dispatch per call: the structural type comparison (the equality assertion naming both types on a
/// mismatch), the physical kind and its primitive or key type, two downcasts, then the typed kernel of that kind
/// over all rows. Lengths are checked by the typed kernel. Fixed-size lists, unions and maps are refused with a
/// panic. Values compare under the typed kernels' total order (NaN equals NaN). Results have no validity.
#pragma once

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

/// Set where both rows are null, or both valid and equal.
arrow::Bitmap dyn_array_total_eq_missing(const arrow::Array& left, const arrow::Array& right);
/// Set where exactly one row is null, or both valid and different.
arrow::Bitmap dyn_array_total_ne_missing(const arrow::Array& left, const arrow::Array& right);

}  // namespace vexil::compute
