/// Explicit instantiation of ChunkedColumn for Booleans, and the Boolean-only column operations.
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-core/chunked_array/instantiate_all_inl.h"

namespace vexil {

template class ChunkedColumn<BooleanType>;

uint64_t boolean_true_count(const BooleanColumn& column) {
  uint64_t count = 0;
  column.for_each_chunk([&](const arrow::BooleanArray& a) {
    if (a.len() == 0) return;
    if (a.null_count() == 0) {
      count += a.values().set_bits();
    } else {
      count += arrow::bitmap_and(a.values(), *a.validity()).set_bits();
    }
  });
  return count;
}

}  // namespace vexil
