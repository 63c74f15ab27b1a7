/// Filter by mask: keeps the rows of one array whose mask bit is set, in order, for every stored array kind.
#pragma once

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

/// Keeps row i of `array` where the mask's value bit i is set and, when the mask has a validity, valid (a null
/// mask entry counts as false). Panics with the equality assertion naming both lengths when they differ.
arrow::ArrayRef filter_by_mask(const arrow::Array& array, const arrow::BooleanArray& mask);

/// Keeps row i of `array` where bit i of `mask` is set. The result has as many rows as the mask has set bits and
/// the input's kind; a primitive result carries its element type's own data type, a binary-view result
/// BinaryView. A contiguous selection is a slice sharing the input's buffers. Panics with the equality assertion
/// when the lengths differ (a short mask never drops the array's tail). Neither input is changed.
arrow::ArrayRef filter_by_bitmap(const arrow::Array& array, const arrow::Bitmap& mask);

}  // namespace vexil::compute
