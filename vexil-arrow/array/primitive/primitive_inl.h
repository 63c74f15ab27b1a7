/// Template bodies of PrimitiveArray<T>, included only by the instantiation unit.
#pragma once

#include <fmt/format.h>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/macros.h"

namespace vexil::arrow {

namespace detail {
/// Stops with the text of an unwrapped error: an internal caller passed inconsistent parts.
[[noreturn]] void panic_unwrap(const EngineError& error);
}  // namespace detail

// Takes lengths instead of buffers, so try_new_null can run it before anything is allocated. An
// absent validity skips the first test; with n = 3, a validity of 4 bits fails there.
template <NativeType T>
Status primitive_array_check(const ArrowDataType& dtype, size_t n, std::optional<size_t> validity_len) {
  // The length test comes first so a wrong validity is reported even when the type is wrong too.
  VEXIL_ENSURE(!validity_len || *validity_len == n, ComputeError,
               "validity mask length must match the number of values");
  VEXIL_ENSURE(dtype_is_primitive(dtype, NativeTraits<T>::kPrimitive), ComputeError,
               "PrimitiveArray can only be initialized with a DataType whose physical type is Primitive");
  return {};
}

template <NativeType T>
Result<PrimitiveArray<T>> PrimitiveArray<T>::try_new(ArrowDataType dtype, Buffer<T> values,
                                                      std::optional<Bitmap> validity) {
  // Copies only the length out of the validity, because the bitmap itself has to stay whole until
  // the final move.
  std::optional<size_t> vlen;
  if (validity) vlen = validity->len();
  // Returns early on a failed check. The three parts are moved only after this line, so the check
  // still sees the real dtype and length.
  VEXIL_TRY(primitive_array_check<T>(dtype, values.len(), vlen));
  return PrimitiveArray(std::move(dtype), std::move(values), std::move(validity));
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::new_unchecked(ArrowDataType dtype, Buffer<T> values,
                                                   std::optional<Bitmap> validity) {
  // Despite the name, this runs the full check through try_new; the difference is that a failure
  // panics instead of being returned.
  auto r = try_new(std::move(dtype), std::move(values), std::move(validity));
  if (!r) [[unlikely]] detail::panic_unwrap(r.error());
  return std::move(r).value();
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::with_default_dtype(Buffer<T> values, std::optional<Bitmap> validity) {
  return new_unchecked(default_arrow_dtype<T>(), std::move(values), std::move(validity));
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::from_vec(Vec<T>&& values) {
  // Skips primitive_array_check: the type is derived from T itself and there is no validity whose
  // length could disagree.
  return PrimitiveArray(default_arrow_dtype<T>(), Buffer<T>(std::move(values)), std::nullopt);
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::from_slice(std::span<const T> values) {
  return from_vec(Vec<T>::from_span(values));
}

template <NativeType T>
Vec<T> primitive_values_from_optionals(std::span<const std::optional<T>> values) {
  const size_t n = values.size();
  Vec<T> out = Vec<T>::with_capacity(n);
  // The unchecked push relies on the capacity of n reserved above, with exactly one push per input
  // item.
  for (size_t i = 0; i < n; ++i) out.push_back_unchecked(values[i] ? *values[i] : T{});
  return out;
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::from_options(std::span<const std::optional<T>> values) {
  const size_t n = values.size();
  Vec<T> out = primitive_values_from_optionals(values);
  // One bit per item, rounded up to whole bytes: n = 10 needs (10 + 7) / 8 = 2 bytes. The OR below
  // only sets bits, so a null is recorded by leaving its bit at zero.
  Vec<uint8_t> bits((n + 7) / 8);
  size_t nulls = 0;
  for (size_t i = 0; i < n; ++i) {
    if (values[i].has_value()) {
      // Bits are numbered from the least significant end: item 10 is in byte 10 >> 3 = 1 at bit 10
      // & 7 = 2, so the value ORed in is 4.
      bits[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
    } else {
      ++nulls;
    }
  }
  std::optional<Bitmap> validity;
  // Without nulls the filled bits are dropped and the array carries no validity at all, which also
  // covers an empty input.
  if (nulls != 0) {
    validity = bitmap_from_bytes_unchecked(std::move(bits), n);
    // The loop has already counted the unset bits, so the count is stored with the bitmap. It must
    // match the bits exactly, since readers such as fold_valid choose their path by it.
    validity->set_cached_unset_count(static_cast<int64_t>(nulls));
  }
  return PrimitiveArray(default_arrow_dtype<T>(), Buffer<T>(std::move(out)), std::move(validity));
}

template <NativeType T>
Result<PrimitiveArray<T>> PrimitiveArray<T>::try_new_null(ArrowDataType dtype, size_t length) {
  // The length is passed for both sizes, so only the data type can make this fail, and it does so
  // before the buffers are made.
  VEXIL_TRY(primitive_array_check<T>(dtype, length, length));
  return PrimitiveArray(std::move(dtype), Buffer<T>::zeroed(length), bitmap_all_unset(length));
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::new_null(ArrowDataType dtype, size_t length) {
  auto r = try_new_null(std::move(dtype), length);
  if (!r) [[unlikely]] detail::panic_unwrap(r.error());
  return std::move(r).value();
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::new_empty(ArrowDataType dtype) {
  return new_unchecked(std::move(dtype), Buffer<T>(Vec<T>()), std::nullopt);
}

template <NativeType T>
ArrayHalves PrimitiveArray<T>::split_in_two_no_check(size_t offset) const {
  // The typed split does the work; this only boxes the two halves for the Array interface.
  auto [head, tail] = split_in_two_typed(offset);
  return {std::make_unique<PrimitiveArray>(std::move(head)), std::make_unique<PrimitiveArray>(std::move(tail))};
}

template <NativeType T>
std::pair<PrimitiveArray<T>, PrimitiveArray<T>> PrimitiveArray<T>::split_in_two_typed(size_t offset) const {
  // Validity and values are cut at the same offset, so bit i keeps describing value i in each
  // half. With 10 values and offset 4 the halves hold 4 and 6. An offset past the end would wrap n
  // - offset, hence the caller's guarantee.
  auto [head_validity, tail_validity] = validity_split_in_two(validity_, offset);
  const size_t n = values_.len();
  return {PrimitiveArray(dtype_, values_.sliced_no_check(0, offset), std::move(head_validity)),
          PrimitiveArray(dtype_, values_.sliced_no_check(offset, n - offset), std::move(tail_validity))};
}

template <NativeType T>
void PrimitiveArray<T>::slice_no_check(size_t offset, size_t length) {
  // Both windows must move together; narrowing only one would pair values with the wrong validity
  // bits.
  validity_slice_no_check(validity_, offset, length);
  values_.slice_no_check(offset, length);
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::sliced(size_t offset, size_t length) const {
  // Written as a subtraction so that offset + length cannot overflow, and the first test keeps
  // len() - offset from wrapping. With len 5, offset 3 and length 3, the second test is 3 <= 2 and
  // panics.
  VEXIL_ASSERT(offset <= len() && length <= len() - offset, "offset + length may not exceed length of array");
  PrimitiveArray copy = *this;
  copy.slice_no_check(offset, length);
  return copy;
}

template <NativeType T>
T PrimitiveArray<T>::value(size_t i) const {
  if (i >= values_.len()) [[unlikely]] {
    panic(fmt::format("index out of bounds: the len is {} but the index is {}", values_.len(), i));
  }
  return values_[i];
}

template <NativeType T>
PrimitiveArray<T> PrimitiveArray<T>::with_validity(std::optional<Bitmap> validity) && {
  // Checked before the assignment, so a bitmap of the wrong length is never installed.
  check_validity_len(validity, len());
  validity_ = std::move(validity);
  return std::move(*this);
}

template <NativeType T>
void PrimitiveArray<T>::and_validity(const Bitmap& mask) {
  // An array without validity returns here, before the mask or its length is looked at.
  if (!validity_) return;
  // A row stays valid only when both bits are set: mask 1101 with validity 1011 leaves 1001. The
  // result goes into a new optional and replaces the old validity only after its length is
  // checked.
  std::optional<Bitmap> narrowed = bitmap_and(mask, *validity_);
  check_validity_len(narrowed, len());
  validity_ = std::move(narrowed);
}

template <NativeType T>
void PrimitiveArray<T>::set_values(Buffer<T> values) {
  // The existing validity is kept, so the new values have to line up with it row by row.
  VEXIL_ASSERT(values.len() == len(), "values' length must be equal to this arrays' length");
  values_ = std::move(values);
}

template <NativeType T>
Result<PrimitiveArray<T>> PrimitiveArray<T>::retype(ArrowDataType dtype) && {
  std::optional<size_t> vlen;
  if (validity_) vlen = validity_->len();
  // The lengths already agree in a built array, so in effect this tests the new type. On failure
  // nothing has been moved and the array keeps its old type.
  VEXIL_TRY(primitive_array_check<T>(dtype, len(), vlen));
  dtype_ = std::move(dtype);
  return std::move(*this);
}

template <NativeType T>
ArrayRef PrimitiveArray<T>::with_validity_unchecked(std::optional<Bitmap> validity) const {
  // Changes a copy, leaving this array as it was. No length check is made here; the caller must
  // pass a validity of len() bits.
  auto copy = std::make_unique<PrimitiveArray>(*this);
  copy->validity_ = std::move(validity);
  return copy;
}

}  // namespace vexil::arrow
