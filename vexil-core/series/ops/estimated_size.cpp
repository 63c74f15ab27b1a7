/// Estimated size of a Series: the array estimates of its chunks, summed.
#include "vexil-core/series/ops/estimated_size.h"

#include "vexil-arrow/compute/aggregate/memory.h"

namespace vexil {

uint64_t series_estimated_size(const Series& s) {
  uint64_t total = 0;
  for (const auto& chunk : s.chunks()) total += arrow::array_estimated_bytes(*chunk);
  // A Categorical or Enum column would add its category map here; no such column exists yet.
  return total;
}

}  // namespace vexil
