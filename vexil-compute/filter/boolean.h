/// The bit-level filter: keeps the bits of one Bitmap where a mask Bitmap is set.
#pragma once

#include <optional>
#include <utility>

#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

/// Bit k of the result is the bit of `values` at the k-th set position of `mask`. Equal lengths are asserted.
/// Fills the mask's cached unset count when unknown; an all-kept mask returns `values` itself (shared).
arrow::Bitmap filter_bitmap(const arrow::Bitmap& values, const arrow::Bitmap& mask);

/// `filter_bitmap` of the values and, when present, of the validity, with the same mask.
std::pair<arrow::Bitmap, std::optional<arrow::Bitmap>> filter_bitmap_and_validity(
    const arrow::Bitmap& values, const std::optional<arrow::Bitmap>& validity, const arrow::Bitmap& mask);

}  // namespace vexil::compute
