/// Kernels that write one value into chosen slots of a fixed-width array: the null slots
/// (`set_at_nulls`) or the slots under a mask (`set_masked_to_value`). Both walk the runs of the
/// bitmap, copying kept ranges as blocks and filling chosen ranges in bulk; the source is never
/// written, the result owns a fresh values buffer.
#pragma once

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-compute/fixed_width_members.h"

namespace vexil::compute {

/// Returns `array` with every null slot holding `value` and no validity; the input's Arrow type is
/// kept. An array without nulls comes back as a copy sharing its storages.
template <class T>
arrow::PrimitiveArray<T> set_at_nulls(const arrow::PrimitiveArray<T>& array, T value);

/// Returns `array` with `value` in every slot whose mask bit is set; those slots become valid, the
/// others keep their validity (none when `array` has none). The result has the Arrow type `dtype`.
/// `mask` has the array's length (the caller checks; a mismatch is an equality-assertion panic).
template <class T>
arrow::PrimitiveArray<T> set_masked_to_value(const arrow::PrimitiveArray<T>& array,
                                             const arrow::Bitmap& mask, T value,
                                             const arrow::ArrowDataType& dtype);

#define VEXIL_EXTERN_SET(T)                                                                     \
  extern template arrow::PrimitiveArray<T> set_at_nulls<T>(const arrow::PrimitiveArray<T>&, T); \
  extern template arrow::PrimitiveArray<T> set_masked_to_value<T>(                              \
      const arrow::PrimitiveArray<T>&, const arrow::Bitmap&, T, const arrow::ArrowDataType&);
VEXIL_FIXED_WIDTH_MEMBERS(VEXIL_EXTERN_SET)
#undef VEXIL_EXTERN_SET

}  // namespace vexil::compute
