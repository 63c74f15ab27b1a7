/// concatenate_arrays and concat_arrays: one growable driven over all inputs.
#include "vexil-arrow/array/concat.h"

#include "vexil-arrow/array/growable/growable.h"
#include "vexil-error/macros.h"

namespace vexil::arrow {

namespace {

// Appends every array whole to one growable reserved for the total length.
Result<ArrayRef> grow_all(std::span<const Array* const> arrays) {
  size_t capacity = 0;
  for (const Array* a : arrays) capacity += a->len();
  VEXIL_ASSIGN_OR_RETURN(GrowableRef growable, growable_for_arrays(arrays, false, capacity));
  for (size_t i = 0; i < arrays.size(); ++i) growable->append_range(i, 0, arrays[i]->len());
  VEXIL_TRY(growable->status());
  return growable->finish_boxed();
}

}  // namespace

Result<ArrayRef> concatenate_arrays(std::span<const Array* const> arrays) {
  VEXIL_ENSURE(!arrays.empty(), InvalidOperation, "concat requires input of at least one array");
  const ArrowDataType& dtype = arrays[0]->dtype();
  for (const Array* a : arrays) {
    VEXIL_ENSURE(a->dtype() == dtype, InvalidOperation,
                 "It is not possible to concatenate arrays of different data types.");
  }
  return grow_all(arrays);
}

Result<ArrayRef> concat_arrays(std::span<const Array* const> arrays) {
  VEXIL_ENSURE(!arrays.empty(), InvalidOperation, "concat requires input of at least one array");
  if (arrays.size() == 1) return arrays[0]->boxed_clone();
  return grow_all(arrays);
}

}  // namespace vexil::arrow
