/*
 * Compares primitive arrays with each other or with one scalar, giving one bit per row. Each
 * public function hands a relation from native.h to one of two helpers, which read the raw value
 * buffers and let `pack_answers` build the bitmap. The plain forms never consult validity, so the
 * bit of a null row follows from whatever value is stored there. The `_missing` forms take the
 * plain result and pass it on with the validities to settle the null rows.
 */
#include "vexil-compute/comparisons/primitive.h"

#include "vexil-compute/comparisons/derive.h"
#include "vexil-compute/comparisons/length_check.h"
#include "vexil-compute/comparisons/native.h"
#include "vexil-compute/comparisons/pack.h"

namespace vexil::compute {

using arrow::Bitmap;
using arrow::PrimitiveArray;

namespace {

// One pass over both value runs; the relation is inlined into the packing loop.
template <class T, class Rel>
Bitmap pack_pair(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b, Rel rel) {
  // The loop runs to a's length and indexes b with the same row number, so a shorter b would be
  // read past its end.
  detail::check_same_len(a.len(), b.len());
  const T* x = a.values().data();
  const T* y = b.values().data();
  // The pointers are captured by value, which keeps the row test down to two loads and the
  // relation. For 70 rows, 64 answers go through the block path into 8 bytes and the other 6 fill
  // a ninth.
  return detail::pack_answers(a.len(), [x, y, rel](uint64_t i) { return rel(x[i], y[i]); });
}

// The array element is always the left operand and the scalar the right one, which matters for the
// ordered relations.
template <class T, class Rel>
Bitmap pack_value(const PrimitiveArray<T>& a, T v, Rel rel) {
  const T* x = a.values().data();
  return detail::pack_answers(a.len(), [x, v, rel](uint64_t i) { return rel(x[i], v); });
}

}  // namespace

template <arrow::NativeType T>
Bitmap total_eq(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b) {
  return pack_pair(a, b, [](T x, T y) { return native_total_eq(x, y); });
}
template <arrow::NativeType T>
Bitmap total_ne(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b) {
  return pack_pair(a, b, [](T x, T y) { return native_total_ne(x, y); });
}
template <arrow::NativeType T>
Bitmap total_lt(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b) {
  return pack_pair(a, b, [](T x, T y) { return native_total_lt(x, y); });
}
template <arrow::NativeType T>
Bitmap total_le(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b) {
  return pack_pair(a, b, [](T x, T y) { return native_total_le(x, y); });
}
// Swapping the operands turns a > b into b < a, so the NaN rule stays in one place: NaN against 1
// becomes 1 < NaN, which is true. The length check still runs, inside `total_lt`.
template <arrow::NativeType T>
Bitmap total_gt(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b) {
  return total_lt(b, a);
}
// Swapped like `total_gt`: a >= b is b <= a, and two NaNs give true.
template <arrow::NativeType T>
Bitmap total_ge(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b) {
  return total_le(b, a);
}
// Both validities are needed because `total_eq` answers null rows from their stored values.
template <arrow::NativeType T>
Bitmap total_eq_missing(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b) {
  return derive_eq_missing(total_eq(a, b), a.optional_validity(), b.optional_validity());
}
template <arrow::NativeType T>
Bitmap total_ne_missing(const PrimitiveArray<T>& a, const PrimitiveArray<T>& b) {
  return derive_ne_missing(total_ne(a, b), a.optional_validity(), b.optional_validity());
}

// `std::type_identity_t` keeps the scalar out of template deduction, so T comes from the array
// alone and a plain literal converts to the element type. That conversion happens before any
// comparison, so a value outside T's range is changed first.
template <arrow::NativeType T>
Bitmap total_eq_scalar(const PrimitiveArray<T>& a, std::type_identity_t<T> v) {
  return pack_value(a, v, [](T x, T y) { return native_total_eq(x, y); });
}
template <arrow::NativeType T>
Bitmap total_ne_scalar(const PrimitiveArray<T>& a, std::type_identity_t<T> v) {
  return pack_value(a, v, [](T x, T y) { return native_total_ne(x, y); });
}
// With NaN as the scalar every number is below it and a NaN row is not: rows 1, NaN give set,
// unset.
template <arrow::NativeType T>
Bitmap total_lt_scalar(const PrimitiveArray<T>& a, std::type_identity_t<T> v) {
  return pack_value(a, v, [](T x, T y) { return native_total_lt(x, y); });
}
// A NaN scalar sets every row, since NaN is the top of the order and equals itself.
template <arrow::NativeType T>
Bitmap total_le_scalar(const PrimitiveArray<T>& a, std::type_identity_t<T> v) {
  return pack_value(a, v, [](T x, T y) { return native_total_le(x, y); });
}
// No swap at this level, because the helper fixes the array on the left; `native_total_gt` swaps
// the two values of each row instead. No row is above a NaN scalar.
template <arrow::NativeType T>
Bitmap total_gt_scalar(const PrimitiveArray<T>& a, std::type_identity_t<T> v) {
  return pack_value(a, v, [](T x, T y) { return native_total_gt(x, y); });
}
// Against a NaN scalar only the NaN rows are set.
template <arrow::NativeType T>
Bitmap total_ge_scalar(const PrimitiveArray<T>& a, std::type_identity_t<T> v) {
  return pack_value(a, v, [](T x, T y) { return native_total_ge(x, y); });
}
// The scalar has no validity of its own, so only the array's is passed on.
template <arrow::NativeType T>
Bitmap total_eq_missing_scalar(const PrimitiveArray<T>& a, std::type_identity_t<T> v) {
  return derive_eq_missing_scalar(total_eq_scalar(a, v), a.optional_validity());
}
template <arrow::NativeType T>
Bitmap total_ne_missing_scalar(const PrimitiveArray<T>& a, std::type_identity_t<T> v) {
  return derive_ne_missing_scalar(total_ne_scalar(a, v), a.optional_validity());
}

// P and NAME are unused here but must stay, as the type list calls its macro with three arguments.
// The scalar parameter can be written as plain T because `std::type_identity_t<T>` is the same
// type.
#define VEXIL_INSTANTIATE_PRIMITIVE_COMPARISONS(T, P, NAME)                                     \
  template Bitmap total_eq<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);              \
  template Bitmap total_ne<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);              \
  template Bitmap total_lt<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);              \
  template Bitmap total_le<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);              \
  template Bitmap total_gt<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);              \
  template Bitmap total_ge<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);              \
  template Bitmap total_eq_missing<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);      \
  template Bitmap total_ne_missing<T>(const PrimitiveArray<T>&, const PrimitiveArray<T>&);      \
  template Bitmap total_eq_scalar<T>(const PrimitiveArray<T>&, T);                              \
  template Bitmap total_ne_scalar<T>(const PrimitiveArray<T>&, T);                              \
  template Bitmap total_lt_scalar<T>(const PrimitiveArray<T>&, T);                              \
  template Bitmap total_le_scalar<T>(const PrimitiveArray<T>&, T);                              \
  template Bitmap total_gt_scalar<T>(const PrimitiveArray<T>&, T);                              \
  template Bitmap total_ge_scalar<T>(const PrimitiveArray<T>&, T);                              \
  template Bitmap total_eq_missing_scalar<T>(const PrimitiveArray<T>&, T);                      \
  template Bitmap total_ne_missing_scalar<T>(const PrimitiveArray<T>&, T);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_INSTANTIATE_PRIMITIVE_COMPARISONS)
#undef VEXIL_INSTANTIATE_PRIMITIVE_COMPARISONS

}  // namespace vexil::compute
