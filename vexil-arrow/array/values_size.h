/// The values-size measure of an array, which the column layer sums over chunks to size new buffers.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/array.h"

namespace vexil::arrow {

/// Returns, by the reported data type: for LargeBinary, LargeUtf8 and LargeList the last minus the first
/// offset (so a narrowed array counts only what its elements cover); for FixedSizeList the child's length;
/// for BinaryView and Utf8View the total value bytes (summed once and cached in the array). Any other type
/// stops with "not implemented".
uint64_t array_values_size(const Array& array);

}  // namespace vexil::arrow
