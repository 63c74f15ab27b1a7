/// The value kernels: one element operation over a primitive array, or pairwise over two, writing into a
/// values buffer that nobody else holds, and the constant fill.
#pragma once

#include <cstddef>
#include <optional>
#include <utility>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/ops.h"

namespace vexil::compute {

/// Applies `op(T) -> T` to every value of `array` (which the kernel owns from the call on) and returns the
/// values under the element type's own data type and the input's validity, moved. When the values storage
/// has a single holder (an owned vector, never static, foreign or borrowed memory) only the array's own
/// window is rewritten in place and nothing is allocated; otherwise the results go into a new buffer and
/// the shared storage is left as it was. Values under nulls are computed like the others, so `op` must be
/// total over every bit pattern.
template <arrow::NativeType T, class Op>
arrow::PrimitiveArray<T> unary_values_kernel(arrow::PrimitiveArray<T> array, Op op) {
  auto [dtype, values, validity] = std::move(array).into_parts();
  const size_t n = values.len();
  if (auto w = values.get_mut()) {
    T* p = w->data();
    for (size_t i = 0; i < n; ++i) p[i] = op(p[i]);
    return arrow::PrimitiveArray<T>::with_default_dtype(std::move(values), std::move(validity));
  }
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  T* dst = out.data();
  const T* src = values.data();
  for (size_t i = 0; i < n; ++i) dst[i] = op(src[i]);
  out.set_len(n);
  return arrow::PrimitiveArray<T>::with_default_dtype(arrow::Buffer<T>(std::move(out)), std::move(validity));
}

/// Applies `op(T left, T right) -> T` pairwise; both arrays are consumed. The result has the element type's
/// own data type and the AND of the two validities (a lone one is shared, not copied). The output lands in
/// the left values when they have a single holder, else in the right values, else in a new buffer; the
/// operands keep their roles whichever memory receives it. Unequal lengths are a broken invariant (panic).
template <arrow::NativeType T, class Op>
arrow::PrimitiveArray<T> binary_values_kernel(arrow::PrimitiveArray<T> lhs, arrow::PrimitiveArray<T> rhs, Op op) {
  arrow::assert_equal_lengths(lhs.len(), rhs.len());
  std::optional<arrow::Bitmap> validity = arrow::validity_and(lhs.optional_validity(), rhs.optional_validity());
  auto [ldtype, lvalues, lvalidity] = std::move(lhs).into_parts();
  auto [rdtype, rvalues, rvalidity] = std::move(rhs).into_parts();
  const size_t n = lvalues.len();
  if (auto w = lvalues.get_mut()) {
    T* p = w->data();
    const T* r = rvalues.data();
    for (size_t i = 0; i < n; ++i) p[i] = op(p[i], r[i]);
    return arrow::PrimitiveArray<T>::with_default_dtype(std::move(lvalues), std::move(validity));
  }
  if (auto w = rvalues.get_mut()) {
    T* p = w->data();
    const T* l = lvalues.data();
    for (size_t i = 0; i < n; ++i) p[i] = op(l[i], p[i]);
    return arrow::PrimitiveArray<T>::with_default_dtype(std::move(rvalues), std::move(validity));
  }
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  T* dst = out.data();
  const T* l = lvalues.data();
  const T* r = rvalues.data();
  for (size_t i = 0; i < n; ++i) dst[i] = op(l[i], r[i]);
  out.set_len(n);
  return arrow::PrimitiveArray<T>::with_default_dtype(arrow::Buffer<T>(std::move(out)), std::move(validity));
}

/// Returns `array` with every value set to `value` and its validity unchanged (null slots are filled too).
/// A single holder is written in place within its window and keeps its data type; otherwise a new buffer of
/// the element type's own data type (zeroed memory for 0).
template <arrow::NativeType T>
arrow::PrimitiveArray<T> primitive_fill_constant(arrow::PrimitiveArray<T> array, T value) {
  auto [dtype, values, validity] = std::move(array).into_parts();
  if (auto w = values.get_mut()) {
    for (T& x : *w) x = value;
    return arrow::PrimitiveArray<T>::new_unchecked(std::move(dtype), std::move(values), std::move(validity));
  }
  const size_t n = values.len();
  arrow::Vec<T> out(n);
  if (value != T{}) {
    for (size_t i = 0; i < n; ++i) out.data()[i] = value;
  }
  return arrow::PrimitiveArray<T>::with_default_dtype(arrow::Buffer<T>(std::move(out)), std::move(validity));
}

}  // namespace vexil::compute
