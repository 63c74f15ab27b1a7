/// Estimated heap bytes of arrays and Series, from the visible contents of their buffers.
#pragma once

#include <cstdint>

#include "vexil-arrow/compute/aggregate/memory.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Returns the sum of `arrow::array_estimated_bytes` over the Series' chunks (0 without chunks).
uint64_t series_estimated_size(const Series& s);

}  // namespace vexil
