/// Estimated size of a Series: the array estimates of its chunks, summed.
#include "vexil-core/series/ops/estimated_size.h"

#include "vexil-arrow/compute/aggregate/memory.h"
#include "vexil-core/chunked_array/logical/categorical/categorical.h"

namespace vexil {

uint64_t series_estimated_size(const Series& s) {
  uint64_t total = 0;
  for (const auto& chunk : s.chunks()) total += arrow::array_estimated_bytes(*chunk);
  // The category texts travel with the column, also under list nesting.
  const DataType* t = &s.dtype();
  while (t->is(DTag::List)) t = &t->inner();
  if (const CategoryMapRef& map = t->category_map()) total += arrow::array_estimated_bytes(map->categories());
  return total;
}

}  // namespace vexil
