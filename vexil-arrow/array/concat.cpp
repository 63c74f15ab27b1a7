/// concatenate_arrays and concat_arrays: one growable driven over all inputs.
#include "vexil-arrow/array/concat.h"

#include <algorithm>

#include "vexil-arrow/array/growable/growable.h"
#include "vexil-error/macros.h"
#include "vexil-utils/interrupt.h"

namespace vexil::arrow {

namespace {

// Entries a stoppable concatenation copies between two looks at the stop flag: a few milliseconds
// of copying even for long texts.
constexpr size_t kStopBlockEntries = size_t{1} << 16;

// Appends every array whole to one growable reserved for the total length; with `stoppable`, a
// block of entries at a time, failing once the call is asked to stop.
Result<ArrayRef> grow_all(std::span<const Array* const> arrays, bool stoppable = false) {
  size_t capacity = 0;
  for (const Array* a : arrays) capacity += a->len();
  VEXIL_ASSIGN_OR_RETURN(GrowableRef growable, growable_for_arrays(arrays, false, capacity));
  for (size_t i = 0; i < arrays.size(); ++i) {
    const size_t n = arrays[i]->len();
    if (!stoppable) {
      growable->append_range(i, 0, n);
      continue;
    }
    for (size_t start = 0; start < n; start += kStopBlockEntries) {
      VEXIL_TRY(check_interrupt());
      growable->append_range(i, start, std::min(kStopBlockEntries, n - start));
    }
  }
  if (stoppable) VEXIL_TRY(check_interrupt());
  VEXIL_TRY(growable->status());
  return growable->finish_boxed();
}

Status check_same_types(std::span<const Array* const> arrays) {
  VEXIL_ENSURE(!arrays.empty(), InvalidOperation, "concat requires input of at least one array");
  const ArrowDataType& dtype = arrays[0]->dtype();
  for (const Array* a : arrays) {
    VEXIL_ENSURE(a->dtype() == dtype, InvalidOperation,
                 "It is not possible to concatenate arrays of different data types.");
  }
  return {};
}

}  // namespace

Result<ArrayRef> concatenate_arrays(std::span<const Array* const> arrays) {
  VEXIL_TRY(check_same_types(arrays));
  return grow_all(arrays);
}

Result<ArrayRef> concatenate_arrays_until_stopped(std::span<const Array* const> arrays) {
  VEXIL_TRY(check_same_types(arrays));
  return grow_all(arrays, true);
}

Result<ArrayRef> concat_arrays(std::span<const Array* const> arrays) {
  VEXIL_ENSURE(!arrays.empty(), InvalidOperation, "concat requires input of at least one array");
  if (arrays.size() == 1) return arrays[0]->boxed_clone();
  return grow_all(arrays);
}

}  // namespace vexil::arrow
