/// Estimated heap bytes of an array from the visible contents of its buffers.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/array.h"

namespace vexil::arrow {

/// Returns the bytes an array's visible contents occupy: values and validity in the array's own range (a
/// shared storage counts once per array that sees it; capacity is never counted). Text and binary arrays
/// count their visible offsets and the value bytes between the first and last of them; view arrays the sum
/// of their value lengths (computed once and cached in the array); dictionaries their keys plus their
/// whole values. Reads only buffer lengths.
uint64_t array_estimated_bytes(const Array& array);

}  // namespace vexil::arrow
