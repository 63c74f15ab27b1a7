/// Estimated heap bytes of arrays and Series, from the visible contents of their buffers.
#pragma once

#include <cstdint>

#include "vexil-arrow/array/array.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Returns the bytes an array's visible contents occupy: values and validity in the array's own range (a
/// shared storage counts once per array that sees it; capacity is never counted). Text and binary arrays
/// count their visible offsets and the value bytes between the first and last of them; view arrays the sum
/// of their value lengths (computed once and cached in the array). Reads only buffer lengths.
uint64_t array_estimated_bytes(const arrow::Array& array);

/// Returns the sum of `array_estimated_bytes` over the Series' chunks (0 without chunks).
uint64_t series_estimated_size(const Series& s);

}  // namespace vexil
