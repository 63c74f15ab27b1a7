/// Comparison kernels of primitive arrays: one Bitmap bit per row, under the total order of comparisons/native.h.
///
/// Plain operations compare the stored values only (values under nulls included); the `_missing` forms honour
/// validity: two nulls are equal, a null and a value differ, and against a value a null row never equals it.
/// Array-against-array operations panic with "assertion failed: self.len() == other.len()" on unequal lengths,
/// before reading anything. Results have bit offset 0 and no validity; operands are only read.
/// Instantiated for every native type of VEXIL_FOR_EACH_NATIVE_TYPE.
#pragma once

#include <type_traits>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::compute {

template <arrow::NativeType T>
arrow::Bitmap total_eq(const arrow::PrimitiveArray<T>& a, const arrow::PrimitiveArray<T>& b);
template <arrow::NativeType T>
arrow::Bitmap total_ne(const arrow::PrimitiveArray<T>& a, const arrow::PrimitiveArray<T>& b);
template <arrow::NativeType T>
arrow::Bitmap total_lt(const arrow::PrimitiveArray<T>& a, const arrow::PrimitiveArray<T>& b);
template <arrow::NativeType T>
arrow::Bitmap total_le(const arrow::PrimitiveArray<T>& a, const arrow::PrimitiveArray<T>& b);
/// total_lt(b, a).
template <arrow::NativeType T>
arrow::Bitmap total_gt(const arrow::PrimitiveArray<T>& a, const arrow::PrimitiveArray<T>& b);
/// total_le(b, a).
template <arrow::NativeType T>
arrow::Bitmap total_ge(const arrow::PrimitiveArray<T>& a, const arrow::PrimitiveArray<T>& b);
template <arrow::NativeType T>
arrow::Bitmap total_eq_missing(const arrow::PrimitiveArray<T>& a, const arrow::PrimitiveArray<T>& b);
template <arrow::NativeType T>
arrow::Bitmap total_ne_missing(const arrow::PrimitiveArray<T>& a, const arrow::PrimitiveArray<T>& b);

/// Row i against `v`, the row always on the left: a[i] == v, a[i] != v, a[i] < v, and so on.
template <arrow::NativeType T>
arrow::Bitmap total_eq_scalar(const arrow::PrimitiveArray<T>& a, std::type_identity_t<T> v);
template <arrow::NativeType T>
arrow::Bitmap total_ne_scalar(const arrow::PrimitiveArray<T>& a, std::type_identity_t<T> v);
template <arrow::NativeType T>
arrow::Bitmap total_lt_scalar(const arrow::PrimitiveArray<T>& a, std::type_identity_t<T> v);
template <arrow::NativeType T>
arrow::Bitmap total_le_scalar(const arrow::PrimitiveArray<T>& a, std::type_identity_t<T> v);
template <arrow::NativeType T>
arrow::Bitmap total_gt_scalar(const arrow::PrimitiveArray<T>& a, std::type_identity_t<T> v);
template <arrow::NativeType T>
arrow::Bitmap total_ge_scalar(const arrow::PrimitiveArray<T>& a, std::type_identity_t<T> v);
/// Valid and equal to `v`.
template <arrow::NativeType T>
arrow::Bitmap total_eq_missing_scalar(const arrow::PrimitiveArray<T>& a, std::type_identity_t<T> v);
/// Null, or different from `v`.
template <arrow::NativeType T>
arrow::Bitmap total_ne_missing_scalar(const arrow::PrimitiveArray<T>& a, std::type_identity_t<T> v);

#define VEXIL_EXTERN_PRIMITIVE_COMPARISONS(T, P, NAME)                                                       \
  extern template arrow::Bitmap total_eq<T>(const arrow::PrimitiveArray<T>&, const arrow::PrimitiveArray<T>&); \
  extern template arrow::Bitmap total_ne<T>(const arrow::PrimitiveArray<T>&, const arrow::PrimitiveArray<T>&); \
  extern template arrow::Bitmap total_lt<T>(const arrow::PrimitiveArray<T>&, const arrow::PrimitiveArray<T>&); \
  extern template arrow::Bitmap total_le<T>(const arrow::PrimitiveArray<T>&, const arrow::PrimitiveArray<T>&); \
  extern template arrow::Bitmap total_gt<T>(const arrow::PrimitiveArray<T>&, const arrow::PrimitiveArray<T>&); \
  extern template arrow::Bitmap total_ge<T>(const arrow::PrimitiveArray<T>&, const arrow::PrimitiveArray<T>&); \
  extern template arrow::Bitmap total_eq_missing<T>(const arrow::PrimitiveArray<T>&,                          \
                                                    const arrow::PrimitiveArray<T>&);                         \
  extern template arrow::Bitmap total_ne_missing<T>(const arrow::PrimitiveArray<T>&,                          \
                                                    const arrow::PrimitiveArray<T>&);                         \
  extern template arrow::Bitmap total_eq_scalar<T>(const arrow::PrimitiveArray<T>&, T);                       \
  extern template arrow::Bitmap total_ne_scalar<T>(const arrow::PrimitiveArray<T>&, T);                       \
  extern template arrow::Bitmap total_lt_scalar<T>(const arrow::PrimitiveArray<T>&, T);                       \
  extern template arrow::Bitmap total_le_scalar<T>(const arrow::PrimitiveArray<T>&, T);                       \
  extern template arrow::Bitmap total_gt_scalar<T>(const arrow::PrimitiveArray<T>&, T);                       \
  extern template arrow::Bitmap total_ge_scalar<T>(const arrow::PrimitiveArray<T>&, T);                       \
  extern template arrow::Bitmap total_eq_missing_scalar<T>(const arrow::PrimitiveArray<T>&, T);               \
  extern template arrow::Bitmap total_ne_missing_scalar<T>(const arrow::PrimitiveArray<T>&, T);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_EXTERN_PRIMITIVE_COMPARISONS)
#undef VEXIL_EXTERN_PRIMITIVE_COMPARISONS

}  // namespace vexil::compute
