/// Comparison kernels of struct arrays: equality and inequality, row by row over the fields.
///
/// A row valid on both sides is equal when every field's two values at that row are equal under the dynamic
/// null-aware equality (two null field values equal); a struct without fields makes every such row equal. Types
/// whose field lists differ (names, types, nullability, metadata) have no equal row. The values-only forms give
/// a row null on either side a fixed answer (set for equality, unset for inequality); the `_missing` forms make
/// two null rows equal and one null row unequal. Unequal lengths panic with the equality assertion naming both.
#pragma once

#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

arrow::Bitmap total_eq(const arrow::StructArray& a, const arrow::StructArray& b);
arrow::Bitmap total_ne(const arrow::StructArray& a, const arrow::StructArray& b);
arrow::Bitmap total_eq_missing(const arrow::StructArray& a, const arrow::StructArray& b);
arrow::Bitmap total_ne_missing(const arrow::StructArray& a, const arrow::StructArray& b);

}  // namespace vexil::compute
