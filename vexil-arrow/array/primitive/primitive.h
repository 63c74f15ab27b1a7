/// PrimitiveArray<T>: the immutable array of fixed-width native values, its checked construction and operations.
#pragma once

#include <optional>
#include <tuple>
#include <span>
#include <utility>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/zip_validity.h"
#include "vexil-arrow/array/primitive/native.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Validates the parts of a primitive array of T: a validity of `n` bits when given (checked first), and a data
/// type whose physical type is Primitive of T. ComputeError otherwise.
template <NativeType T>
Status primitive_array_check(const ArrowDataType& dtype, size_t n, std::optional<size_t> validity_len);

/// Returns the values of an array built from optional values: each present value, 0 for an absent one (the
/// caller builds the validity). An empty input allocates nothing.
template <NativeType T>
Vec<T> primitive_values_from_optionals(std::span<const std::optional<T>> values);

/// The array of fixed-width native values of T with an optional validity.
///
/// `dtype` is any logical type whose physical type is Primitive of T (Date32 over int32_t, Timestamp over
/// int64_t, an Extension of those). Values under nulls are unspecified (the constructors here store 0).
/// Copies, slices and split halves share storages; nothing is copied element-wise.
template <NativeType T>
class PrimitiveArray final : public Array {
 public:
  using value_type = T;

  /// Builds from parts after `primitive_array_check`; an all-valid validity is kept as given.
  static Result<PrimitiveArray> try_new(ArrowDataType dtype, Buffer<T> values, std::optional<Bitmap> validity);
  /// As `try_new` for callers that guarantee consistent parts; a failure is a broken invariant (panic).
  static PrimitiveArray new_unchecked(ArrowDataType dtype, Buffer<T> values, std::optional<Bitmap> validity);
  /// Builds with T's default data type.
  static PrimitiveArray with_default_dtype(Buffer<T> values, std::optional<Bitmap> validity = std::nullopt);
  /// Takes the vector over without copying; default data type, no validity.
  static PrimitiveArray from_vec(Vec<T>&& values);
  /// Copies `values`; default data type, no validity.
  static PrimitiveArray from_slice(std::span<const T> values);
  /// Builds from optional values (nulls store 0); no validity when none is missing.
  static PrimitiveArray from_options(std::span<const std::optional<T>> values);
  /// Returns `length` nulls of `dtype` (zero values; all-unset validity on the shared zero block when small).
  static Result<PrimitiveArray> try_new_null(ArrowDataType dtype, size_t length);
  static PrimitiveArray new_null(ArrowDataType dtype, size_t length);
  /// Returns an empty array of `dtype` without validity.
  static PrimitiveArray new_empty(ArrowDataType dtype);

  PrimitiveArray(const PrimitiveArray&) = default;
  PrimitiveArray(PrimitiveArray&&) noexcept = default;
  PrimitiveArray& operator=(const PrimitiveArray&) = default;
  PrimitiveArray& operator=(PrimitiveArray&&) noexcept = default;
  ~PrimitiveArray() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<PrimitiveArray>(*this); }
  size_t len() const override { return values_.len(); }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  /// Returns the values window (values under nulls included).
  const Buffer<T>& values() const { return values_; }
  std::span<const T> values_span() const { return values_.span(); }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }

  /// Returns value `i` whether or not it is null; panics with "index out of bounds: the len is {} but the
  /// index is {}" when i >= len.
  T value(size_t i) const;
  T value_unchecked(size_t i) const { return values_[i]; }
  /// Returns value `i`, or none when it is null; the caller guarantees i < len.
  std::optional<T> get(size_t i) const {
    if (validity_ && !validity_->get_bit_unchecked(i)) return std::nullopt;
    return values_[i];
  }

  /// Splits into typed halves; the caller guarantees offset <= len. Halves without nulls have no validity.
  std::pair<PrimitiveArray, PrimitiveArray> split_in_two_typed(size_t offset) const;
  /// Returns a narrowed copy; panics with the slice text when the range passes the end.
  PrimitiveArray sliced(size_t offset, size_t length) const;
  /// Returns this array with `validity` installed as given; panics "validity must be equal to the array's
  /// length" on a length mismatch.
  PrimitiveArray with_validity(std::optional<Bitmap> validity) &&;
  /// Narrows an existing validity in place to `mask AND validity`; an array without validity is left as
  /// it is. The lengths must agree.
  void and_validity(const Bitmap& mask);
  /// Iterates the rows as optional values; validity bits are consulted only when some are unset.
  ZipValidity<SliceIter<T>> iter() const { return zip_validity_new(SliceIter<T>(values_span()), validity_); }
  /// Replaces the values; panics unless the new buffer has this array's length.
  void set_values(Buffer<T> values);
  /// Moves the data type, values and validity out, leaving an empty array; lets a kernel that owns the array
  /// write its values in place when the buffer has no other holder.
  std::tuple<ArrowDataType, Buffer<T>, std::optional<Bitmap>> into_parts() && {
    return {std::move(dtype_), std::move(values_), std::move(validity_)};
  }
  /// Returns the same values and validity under `dtype`; ComputeError unless it is a type of T.
  Result<PrimitiveArray> retype(ArrowDataType dtype) &&;

 protected:
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  PrimitiveArray(ArrowDataType dtype, Buffer<T> values, std::optional<Bitmap> validity)
      : dtype_(std::move(dtype)), values_(std::move(values)), validity_(std::move(validity)) {}

  ArrowDataType dtype_;
  Buffer<T> values_;
  std::optional<Bitmap> validity_;
};

#define VEXIL_EXTERN_PRIMITIVE(T, P, NAME)                                                        \
  extern template class PrimitiveArray<T>;                                                        \
  extern template Status primitive_array_check<T>(const ArrowDataType&, size_t, std::optional<size_t>); \
  extern template Vec<T> primitive_values_from_optionals<T>(std::span<const std::optional<T>>);
VEXIL_FOR_EACH_NATIVE_TYPE(VEXIL_EXTERN_PRIMITIVE)
VEXIL_FOR_EACH_STORAGE_NATIVE_TYPE(VEXIL_EXTERN_PRIMITIVE)
#undef VEXIL_EXTERN_PRIMITIVE

}  // namespace vexil::arrow
