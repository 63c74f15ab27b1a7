/// Comparison kernels of list arrays (List and LargeList): equality and inequality only, lists having no order.
///
/// Two rows are equal when their sublists have one length and their elements are pairwise equal under the
/// element type's null-aware total equality (two null elements equal, NaN equal to NaN). The element kind is
/// resolved once per call; every element kind except fixed-size lists, unions and maps is served, lists of
/// lists and of structs recursively. The values-only forms give a null row a fixed answer (set for equality,
/// unset for inequality) without looking at its sublists; the `_missing` forms then make two null rows equal
/// and a null row unequal to any list. Results have one bit per row, bit offset 0 and no validity.
#pragma once

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

/// Panic first on unequal row counts (the equality assertion naming both), then on unequal data types.
template <arrow::OffsetType O>
arrow::Bitmap total_eq(const arrow::ListArray<O>& a, const arrow::ListArray<O>& b);
template <arrow::OffsetType O>
arrow::Bitmap total_ne(const arrow::ListArray<O>& a, const arrow::ListArray<O>& b);
template <arrow::OffsetType O>
arrow::Bitmap total_eq_missing(const arrow::ListArray<O>& a, const arrow::ListArray<O>& b);
template <arrow::OffsetType O>
arrow::Bitmap total_ne_missing(const arrow::ListArray<O>& a, const arrow::ListArray<O>& b);

/// Every row of `a` against one list value, given as the array of its elements (of `a`'s element type, else the
/// equality assertion naming both types). The value counts as valid.
template <arrow::OffsetType O>
arrow::Bitmap total_eq_scalar(const arrow::ListArray<O>& a, const arrow::Array& value);
template <arrow::OffsetType O>
arrow::Bitmap total_ne_scalar(const arrow::ListArray<O>& a, const arrow::Array& value);
/// A null row never equals the value.
template <arrow::OffsetType O>
arrow::Bitmap total_eq_missing_scalar(const arrow::ListArray<O>& a, const arrow::Array& value);
/// A null row always differs from the value.
template <arrow::OffsetType O>
arrow::Bitmap total_ne_missing_scalar(const arrow::ListArray<O>& a, const arrow::Array& value);

#define VEXIL_EXTERN_LIST_COMPARISONS(O)                                                                      \
  extern template arrow::Bitmap total_eq(const arrow::ListArray<O>&, const arrow::ListArray<O>&);             \
  extern template arrow::Bitmap total_ne(const arrow::ListArray<O>&, const arrow::ListArray<O>&);             \
  extern template arrow::Bitmap total_eq_missing(const arrow::ListArray<O>&, const arrow::ListArray<O>&);     \
  extern template arrow::Bitmap total_ne_missing(const arrow::ListArray<O>&, const arrow::ListArray<O>&);     \
  extern template arrow::Bitmap total_eq_scalar(const arrow::ListArray<O>&, const arrow::Array&);             \
  extern template arrow::Bitmap total_ne_scalar(const arrow::ListArray<O>&, const arrow::Array&);             \
  extern template arrow::Bitmap total_eq_missing_scalar(const arrow::ListArray<O>&, const arrow::Array&);     \
  extern template arrow::Bitmap total_ne_missing_scalar(const arrow::ListArray<O>&, const arrow::Array&);
VEXIL_EXTERN_LIST_COMPARISONS(int32_t)
VEXIL_EXTERN_LIST_COMPARISONS(int64_t)
#undef VEXIL_EXTERN_LIST_COMPARISONS

}  // namespace vexil::compute
