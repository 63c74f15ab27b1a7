/// The power and root kernels.
#include "vexil-compute/arity/power.h"

#include <optional>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"

namespace vexil::compute {

namespace {

// Computes powers and roots over whole chunks, with two kinds of loop. The three pow_chunk kernels
// go through collect_optional, which evaluates a row only where it is valid and builds a new
// validity bitmap. pow_values_by_scalar and the roots go through map_values, which runs over null
// slots too and hands the source validity on. This helper answers the per-row question for the
// first kind, and an absent bitmap means that every row is valid.
bool bit_at(const std::optional<arrow::Bitmap>& validity, size_t i) {
  return !validity || validity->get_bit_unchecked(i);
}

// Collects n rows: row i is `value(i)` where `valid(i)`, else a null holding 0. One exact
// reservation.
template <class T, class V, class F>
arrow::PrimitiveArray<T> collect_optional(size_t n, V&& valid, F&& value) {
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(n);
  T* dst = out.data();
  for (size_t i = 0; i < n; ++i) {
    const bool ok = valid(i);
    // The value callback runs only for valid rows. A null slot gets T{}, so the output never
    // exposes whatever the source held there.
    dst[i] = ok ? value(i) : T{};
    validity.push_unchecked(ok);
  }
  // The length is raised only after all n slots have been written through dst.
  out.set_len(n);
  return arrow::PrimitiveArray<T>::with_default_dtype(arrow::Buffer<T>(std::move(out)),
                                                      std::move(validity).into_validity());
}

// Maps every slot of `values` through `op`; the chunk's validity is shared.
template <class T, class F>
arrow::PrimitiveArray<T> map_values(const arrow::PrimitiveArray<T>& values, F&& op) {
  const size_t n = values.len();
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  const T* src = values.values().data();
  T* dst = out.data();
  // There is no validity test, so op must accept whatever value a null slot holds.
  for (size_t i = 0; i < n; ++i) dst[i] = op(src[i]);
  out.set_len(n);
  return arrow::PrimitiveArray<T>::with_default_dtype(arrow::Buffer<T>(std::move(out)),
                                                      values.optional_validity());
}

}  // namespace

template <PowBase B>
arrow::PrimitiveArray<B> pow_chunk_zip(const arrow::PrimitiveArray<B>& base,
                                       const arrow::PrimitiveArray<PowExponent<B>>& exponent) {
  // The loop runs to base.len() but also indexes the exponents, so unequal lengths would read past
  // the shorter chunk.
  arrow::assert_equal_lengths(base.len(), exponent.len());
  const std::optional<arrow::Bitmap> validity =
      arrow::validity_and(base.optional_validity(), exponent.optional_validity());
  const B* b = base.values().data();
  const PowExponent<B>* e = exponent.values().data();
  // Bases [2, null] with exponents [3, 4] give [8, null], and the null slot holds 0.
  return collect_optional<B>(
      base.len(), [&](size_t i) { return bit_at(validity, i); },
      [&](size_t i) { return pow_element(b[i], e[i]); });
}

template <PowBase B>
arrow::PrimitiveArray<B> pow_chunk_scalar_base(
    B base, const arrow::PrimitiveArray<PowExponent<B>>& exponent) {
  const std::optional<arrow::Bitmap>& validity = exponent.optional_validity();
  const PowExponent<B>* e = exponent.values().data();
  return collect_optional<B>(
      exponent.len(), [&](size_t i) { return bit_at(validity, i); },
      [&](size_t i) { return pow_element(base, e[i]); });
}

template <PowBase B>
arrow::PrimitiveArray<B> pow_chunk_scalar_exponent(const arrow::PrimitiveArray<B>& base,
                                                   PowExponent<B> exponent) {
  const std::optional<arrow::Bitmap>& validity = base.optional_validity();
  const B* b = base.values().data();
  return collect_optional<B>(
      base.len(), [&](size_t i) { return bit_at(validity, i); },
      [&](size_t i) { return pow_element(b[i], exponent); });
}

template <PowBase B>
arrow::PrimitiveArray<B> pow_values_by_scalar(const arrow::PrimitiveArray<B>& base,
                                              PowExponent<B> exponent) {
  // Integers wrap without an error: for int8_t, 2 to the power 7 is 128, which is stored as -128.
  return map_values(base, [exponent](B x) { return pow_element(x, exponent); });
}

template <FloatNative T>
arrow::PrimitiveArray<T> sqrt_values(const arrow::PrimitiveArray<T>& values) {
  return map_values(values, [](T x) { return std::sqrt(x); });
}

template <FloatNative T>
arrow::PrimitiveArray<T> cbrt_values(const arrow::PrimitiveArray<T>& values) {
  // Negative input is fine here: the cube root of -8 is -2, whereas pow with a fractional exponent
  // would give NaN.
  return map_values(values, [](T x) { return std::cbrt(x); });
}

// The empty second argument drops the extern, so these lines emit the instantiations that the
// header only declares.
VEXIL_FOR_EACH_POW_BASE(VEXIL_POW_DECLARE, )
VEXIL_ROOT_DECLARE(float, )
VEXIL_ROOT_DECLARE(double, )

}  // namespace vexil::compute
