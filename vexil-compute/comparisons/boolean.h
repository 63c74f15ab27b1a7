/// Comparison kernels of Boolean arrays, whole Bitmaps at a time; false orders before true.
///
/// Plain operations read only the value bits (validity ignored); the `_missing` pair honours validity as the
/// primitive kernels do. Forms against a value are a shared copy of the values, their complement or a constant.
/// Array-against-array operations panic with the equality assertion naming both lengths.
#pragma once

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

arrow::Bitmap total_eq(const arrow::BooleanArray& a, const arrow::BooleanArray& b);
arrow::Bitmap total_ne(const arrow::BooleanArray& a, const arrow::BooleanArray& b);
arrow::Bitmap total_lt(const arrow::BooleanArray& a, const arrow::BooleanArray& b);
arrow::Bitmap total_le(const arrow::BooleanArray& a, const arrow::BooleanArray& b);
arrow::Bitmap total_gt(const arrow::BooleanArray& a, const arrow::BooleanArray& b);
arrow::Bitmap total_ge(const arrow::BooleanArray& a, const arrow::BooleanArray& b);
arrow::Bitmap total_eq_missing(const arrow::BooleanArray& a, const arrow::BooleanArray& b);
arrow::Bitmap total_ne_missing(const arrow::BooleanArray& a, const arrow::BooleanArray& b);

/// Row i against `v`, the row on the left (total_lt_scalar(a, v): a[i] < v).
arrow::Bitmap total_eq_scalar(const arrow::BooleanArray& a, bool v);
arrow::Bitmap total_ne_scalar(const arrow::BooleanArray& a, bool v);
arrow::Bitmap total_lt_scalar(const arrow::BooleanArray& a, bool v);
arrow::Bitmap total_le_scalar(const arrow::BooleanArray& a, bool v);
arrow::Bitmap total_gt_scalar(const arrow::BooleanArray& a, bool v);
arrow::Bitmap total_ge_scalar(const arrow::BooleanArray& a, bool v);
arrow::Bitmap total_eq_missing_scalar(const arrow::BooleanArray& a, bool v);
arrow::Bitmap total_ne_missing_scalar(const arrow::BooleanArray& a, bool v);

}  // namespace vexil::compute
