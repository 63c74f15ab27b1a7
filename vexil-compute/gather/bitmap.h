/// Bitmap gathers: the bits of a Bitmap at row positions, with or without null positions.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

/// Returns the bits of `source` at `indices` (bit i = source bit indices[i]), at offset 0, unset count left
/// unknown. Unchecked: every index must be below `source.len()`.
arrow::Bitmap bitmap_gather(const arrow::Bitmap& source, std::span<const uint32_t> indices);

/// As `bitmap_gather`, with a 0 bit at every null index (whose stored value is never read). A source of
/// length 0 gives all-unset bits (every index is then null).
arrow::Bitmap bitmap_gather_nullable(const arrow::Bitmap& source, const arrow::PrimitiveArray<uint32_t>& indices);

}  // namespace vexil::compute
