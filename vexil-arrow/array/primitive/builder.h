/// PrimitiveArrayBuilder<T>: the growable form of PrimitiveArray, whose validity costs nothing until a null.
#pragma once

#include <optional>
#include <span>
#include <type_traits>
#include <variant>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::arrow {

/// Values appended one at a time or in bulk, then frozen into a PrimitiveArray. The validity is created at the
/// first null (or by `extend_trusted_len`) and never removed. Nulls store 0. Not thread-safe.
template <NativeType T>
class PrimitiveArrayBuilder {
 public:
  /// Panics "assertion failed: dtype.to_physical_type().eq_primitive(T::PRIMITIVE)" for a type not of T.
  explicit PrimitiveArrayBuilder(ArrowDataType dtype) : dtype_(std::move(dtype)) { assert_dtype(); }
  PrimitiveArrayBuilder() : PrimitiveArrayBuilder(default_arrow_dtype<T>()) {}
  static PrimitiveArrayBuilder with_capacity(size_t capacity, ArrowDataType dtype = default_arrow_dtype<T>()) {
    PrimitiveArrayBuilder b(std::move(dtype));
    b.values_.reserve_exact(capacity);
    return b;
  }
  /// Checks the parts as `primitive_array_check` (same order and texts).
  static Result<PrimitiveArrayBuilder> try_new(ArrowDataType dtype, Vec<T> values,
                                               std::optional<EditableBitmap> validity) {
    std::optional<size_t> vlen;
    if (validity) vlen = validity->len();
    if (auto st = primitive_array_check<T>(dtype, values.size(), vlen); !st) return st.error();
    return PrimitiveArrayBuilder(std::move(dtype), std::move(values), std::move(validity));
  }
  /// Returns the same contents under `dtype`; panics (an unwrapped error) unless it is a type of T.
  PrimitiveArrayBuilder with_dtype(ArrowDataType dtype) && {
    auto r = try_new(std::move(dtype), std::move(values_), std::move(validity_));
    if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
    return std::move(r).value();
  }

  size_t len() const { return values_.size(); }
  const ArrowDataType& dtype() const { return dtype_; }
  std::span<const T> values() const { return values_.span(); }
  /// The values for rewriting in place (nulls hold 0).
  std::span<T> values_mut() { return {values_.data(), values_.size()}; }
  const std::optional<EditableBitmap>& validity() const { return validity_; }
  void reserve(size_t additional) { values_.reserve(additional); }

  /// Appends one element, null when empty.
  void push(std::optional<T> value) {
    if (value) {
      push_value(*value);
    } else {
      push_null();
    }
  }
  void push_value(T value) {
    values_.push_back(value);
    if (validity_) validity_->push(true);
  }
  void push_null() {
    values_.push_back(T{});
    if (validity_) {
      validity_->push(false);
    } else {
      init_validity();
    }
  }
  /// Appends every value as valid.
  void extend_from_slice(std::span<const T> values) {
    values_.extend(values);
    if (validity_ && validity_->len() < values_.size()) validity_->extend_set(values_.size() - validity_->len());
  }
  /// Appends optional values writing validity bits side by side; creates the validity first when absent.
  void extend_trusted_len(std::span<const std::optional<T>> items) {
    if (!validity_) {
      EditableBitmap v = EditableBitmap::with_capacity(values_.size() + items.size());
      v.extend_set(values_.size());
      validity_ = std::move(v);
    }
    validity_->reserve(items.size());
    values_.reserve(items.size());
    for (const auto& item : items) {
      values_.push_back_unchecked(item.value_or(T{}));
      validity_->push_unchecked(item.has_value());
    }
  }

  /// Appends the rows of `other` (its values, and its validity bits when it has nulls).
  void extend_from_array(const PrimitiveArray<T>& other) {
    const size_t before = values_.size();
    values_.extend(other.values_span());
    const Bitmap* v = other.validity();
    if (v != nullptr && v->unset_bits() > 0) {
      if (!validity_) {
        EditableBitmap e = EditableBitmap::with_capacity(values_.size());
        e.extend_set(before);
        validity_ = std::move(e);
      }
      validity_->extend_from_bitmap(*v);
    } else if (validity_) {
      validity_->extend_set(other.len());
    }
  }

  /// Freezes without copying values; a validity without unset bits is dropped (the count becomes known).
  PrimitiveArray<T> freeze() && {
    std::optional<Bitmap> validity;
    if (validity_) validity = validity_if_has_nulls(std::move(*validity_).freeze());
    return PrimitiveArray<T>::new_unchecked(std::move(dtype_), Buffer<T>(std::move(values_)), std::move(validity));
  }
  /// Moves the contents out as a boxed array (a validity is kept as is); the builder is left empty.
  ArrayRef take_boxed() {
    std::optional<Bitmap> validity;
    if (validity_) validity = std::move(*validity_).freeze();
    validity_.reset();
    Vec<T> values = std::move(values_);
    values_ = Vec<T>();
    return std::make_unique<PrimitiveArray<T>>(
        PrimitiveArray<T>::new_unchecked(dtype_, Buffer<T>(std::move(values)), std::move(validity)));
  }

 private:
  PrimitiveArrayBuilder(ArrowDataType dtype, Vec<T> values, std::optional<EditableBitmap> validity)
      : dtype_(std::move(dtype)), values_(std::move(values)), validity_(std::move(validity)) {}

  void assert_dtype() const {
    VEXIL_ASSERT(dtype_is_primitive(dtype_, NativeTraits<T>::kPrimitive),
                 "assertion failed: dtype.to_physical_type().eq_primitive(T::PRIMITIVE)");
  }
  // Runs right after a null was appended to a builder without validity.
  void init_validity() {
    EditableBitmap v = EditableBitmap::with_capacity(values_.capacity());
    v.extend_set(values_.size());
    v.set(values_.size() - 1, false);
    validity_ = std::move(v);
  }

  ArrowDataType dtype_;
  Vec<T> values_;
  std::optional<EditableBitmap> validity_;
};

/// Gives the memory of `array` to a builder so that a column can grow in place: the values must cover their whole
/// storage and be its only holder, and a validity must be held alone and start at bit 0. What cannot be taken
/// over comes back as an array equal to the input (the data type always passes unchanged).
template <NativeType T>
std::variant<PrimitiveArrayBuilder<T>, PrimitiveArray<T>> primitive_array_into_builder(PrimitiveArray<T> array) {
  auto [dtype, values, validity] = std::move(array).into_parts();
  auto unwrap = [](Result<PrimitiveArrayBuilder<T>> r) {
    if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
    return std::move(r).value();
  };
  if (!validity) {
    if (auto vec = values.into_vec()) return unwrap(PrimitiveArrayBuilder<T>::try_new(std::move(dtype), std::move(*vec), std::nullopt));
    return PrimitiveArray<T>::new_unchecked(std::move(dtype), std::move(values), std::nullopt);
  }
  auto bits = bitmap_into_editable(std::move(*validity));
  if (Bitmap* kept = std::get_if<Bitmap>(&bits)) {
    return PrimitiveArray<T>::new_unchecked(std::move(dtype), std::move(values), std::move(*kept));
  }
  EditableBitmap editable = std::get<EditableBitmap>(std::move(bits));
  if (auto vec = values.into_vec()) {
    return unwrap(PrimitiveArrayBuilder<T>::try_new(std::move(dtype), std::move(*vec), std::move(editable)));
  }
  // The values stay shared: the validity goes back as a Bitmap whose count is unknown again.
  return PrimitiveArray<T>::new_unchecked(std::move(dtype), std::move(values), std::move(editable).freeze());
}

/// Returns integer dictionary keys as u32 under `dtype` (a type of u32), each key converted with wrap-around: signed
/// keys are sign-extended, 64-bit keys keep their low 32 bits; keys under null slots are converted alike. The
/// keys' validity is shared as it is.
template <NativeType K>
  requires std::is_integral_v<K>
PrimitiveArray<uint32_t> primitive_keys_as_u32(const PrimitiveArray<K>& keys, ArrowDataType dtype) {
  const size_t n = keys.len();
  Vec<uint32_t> out = Vec<uint32_t>::with_capacity(n);
  const K* src = keys.values().data();
  uint32_t* dst = out.data();
  for (size_t i = 0; i < n; ++i) dst[i] = static_cast<uint32_t>(src[i]);
  out.set_len(n);
  auto r = PrimitiveArray<uint32_t>::try_new(std::move(dtype), Buffer<uint32_t>(std::move(out)),
                                             keys.optional_validity());
  if (!r) [[unlikely]] panic("called `Result::unwrap()` on an `Err` value: " + r.error().debug());
  return std::move(r).value();
}

}  // namespace vexil::arrow
