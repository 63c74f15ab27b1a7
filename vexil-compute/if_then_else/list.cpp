/// The 64-bit-offset list member of select by mask: rows copied run by run through the list
/// growable.
#include "vexil-arrow/array/growable/growable.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-compute/if_then_else/if_then_else.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::Bitmap;
using arrow::LargeListArray;

LargeListArray one_row_list(const arrow::ArrowDataType& list_dtype, const arrow::Array& value) {
  const arrow::ArrowDataType& logical = list_dtype.is(arrow::ArrowTypeTag::Extension)
                                            ? arrow::arrow_dtype_to_storage_type(list_dtype)
                                            : list_dtype;
  if (!logical.is(arrow::ArrowTypeTag::List) && !logical.is(arrow::ArrowTypeTag::LargeList) &&
      !logical.is(arrow::ArrowTypeTag::FixedSizeList)) [[unlikely]] {
    panic("expected nested type in ListArray collect");
  }
  // The element type is the value's own (the column layer hands values of the list's inner type), so
  // the one-row list is consistent whatever the list type's field is named.
  arrow::ArrowDataType inner = value.dtype();
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(2);
  offsets.push_back(0);
  offsets.push_back(static_cast<int64_t>(value.len()));
  return LargeListArray::new_checked(
      arrow::ArrowDataType::large_list_of(std::move(inner)),
      arrow::OffsetsBuffer<int64_t>::new_unchecked(std::move(offsets)), value.boxed_clone(),
      std::nullopt);
}

namespace {

// `array` under `dtype` (the same offsets, child and validity), so that two list sources of one
// growable agree on their type when only a field name differs.
LargeListArray retyped(const LargeListArray& array, const arrow::ArrowDataType& dtype) {
  if (array.dtype() == dtype) return array;
  return LargeListArray::new_checked(dtype, array.offsets(), array.values().boxed_clone(),
                                     array.optional_validity());
}

// Appends rows from source 0 where the mask is set and from source 1 where it is clear; a one-row
// source
// (`repeat`) gives its row 0 once per row, an array source its rows as one range per run.
LargeListArray select_runs(const Bitmap& mask, const LargeListArray& set_source, bool set_repeat,
                           const LargeListArray& unset_source, bool unset_repeat) {
  const arrow::Array* sources[] = {&set_source, &unset_source};
  auto made = arrow::growable_for_arrays(sources, false, mask.len());
  if (!made) panic("called `Result::unwrap()` on an `Err` value: " + made.error().debug());
  arrow::GrowableArray& g = **made;
  auto append = [&](size_t source, bool repeat, size_t start, size_t n) {
    if (n == 0) return;
    if (repeat) {
      g.append_range_repeated(source, 0, 1, n);
    } else {
      g.append_range(source, start, n);
    }
  };
  const arrow::BitBytes bytes = mask.storage_bytes();
  const uint64_t offset = mask.offset(), n = mask.len();
  uint64_t i = 0;
  while (i < n) {
    const uint64_t unset = arrow::count_leading_unset_bits(bytes, offset + i, n - i);
    append(1, unset_repeat, size_t(i), size_t(unset));
    i += unset;
    if (i == n) break;
    const uint64_t set = arrow::count_leading_set_bits(bytes, offset + i, n - i);
    append(0, set_repeat, size_t(i), size_t(set));
    i += set;
  }
  arrow::ArrayRef out = g.finish_boxed();
  return std::move(static_cast<LargeListArray&>(*out));
}

}  // namespace

LargeListArray MaskSelectKernel<LargeListArray>::select_by_mask(const Bitmap& mask,
                                                                const Array& if_true,
                                                                const Array& if_false) {
  arrow::assert_equal_lengths(mask.len(), if_true.len());
  arrow::assert_equal_lengths(mask.len(), if_false.len());
  return select_runs(mask, if_true, false, retyped(if_false, if_true.dtype()), false);
}

LargeListArray MaskSelectKernel<LargeListArray>::select_broadcast_true(const Bitmap& mask,
                                                                       const arrow::Array& if_true,
                                                                       const Array& if_false) {
  arrow::assert_equal_lengths(mask.len(), if_false.len());
  const LargeListArray one = one_row_list(if_false.dtype(), if_true);
  return select_runs(mask, one, true, retyped(if_false, one.dtype()), false);
}

LargeListArray MaskSelectKernel<LargeListArray>::select_broadcast_false(
    const Bitmap& mask, const Array& if_true, const arrow::Array& if_false) {
  arrow::assert_equal_lengths(mask.len(), if_true.len());
  const LargeListArray one = one_row_list(if_true.dtype(), if_false);
  return select_runs(mask, if_true, false, retyped(one, if_true.dtype()), true);
}

LargeListArray MaskSelectKernel<LargeListArray>::select_broadcast_both(
    const arrow::ArrowDataType& dtype, const Bitmap& mask, const arrow::Array& if_true,
    const arrow::Array& if_false) {
  const LargeListArray t = one_row_list(dtype, if_true);
  return select_runs(mask, t, true, retyped(one_row_list(dtype, if_false), t.dtype()), true);
}

}  // namespace vexil::compute
