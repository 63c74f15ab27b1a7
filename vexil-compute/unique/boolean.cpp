/// Boolean presence flags.
#include "vexil-compute/unique/boolean.h"

#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

void boolean_seen_append(BooleanSeenFlags& flags, const arrow::BooleanArray& array) {
  const uint64_t n = array.len();
  if (n == 0) return;
  const uint64_t nulls = array.null_count();
  if (nulls > 0) flags |= kSeenNull;
  uint64_t trues;
  if (nulls > 0) {
    VEXIL_ASSERT(array.validity() != nullptr, "assertion failed: validity.is_some()");
    trues = arrow::bitmap_count_both_set(array.values(), *array.validity());
  } else {
    // Only reached without nulls, so each unset value bit is a valid false and the rest are true.
    trues = n - array.values().unset_bits();
  }
  if (trues > 0) flags |= kSeenTrue;
  // With n = 10, nulls = 3 and trues = 5, the 7 valid entries must include a false; an all-null
  // array compares 0 with 0 and adds only the null flag.
  if (trues != n - nulls) flags |= kSeenFalse;
}

}  // namespace vexil::compute
