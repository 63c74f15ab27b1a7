/// NullArray: the array of the Null type, a length whose every element is null.
#pragma once

#include "vexil-arrow/array/array.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Every element is null. Its validity is always present and all-unset (on the shared zero block up to
/// 8,388,608 elements), and is never dropped by narrowing.
class NullArray final : public Array {
 public:
  /// Fails with ComputeError "NullArray can only be initialized with a DataType whose physical type is
  /// Null" for other types (an Extension over Null is accepted).
  static Result<NullArray> try_new(ArrowDataType dtype, size_t length);
  /// As `try_new` for callers whose type is known to be Null; a failure is a broken invariant (panic).
  static NullArray new_unchecked(ArrowDataType dtype, size_t length);
  /// Returns a NullArray of type Null.
  static NullArray of_len(size_t length) { return new_unchecked(ArrowDataType::null(), length); }

  NullArray(const NullArray&) = default;
  NullArray(NullArray&&) noexcept = default;
  NullArray& operator=(const NullArray&) = default;
  NullArray& operator=(NullArray&&) noexcept = default;
  ~NullArray() override = default;

  ArrayRef boxed_clone() const override { return std::make_unique<NullArray>(*this); }
  size_t len() const override { return length_; }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return &validity_; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;
  /// Returns an unchanged copy: the given validity is ignored, whatever its length.
  ArrayRef replace_validity(std::optional<Bitmap> validity) const override;

 protected:
  std::string_view slice_bound_text() const override {
    return "the offset of the new array cannot exceed the arrays' length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  NullArray(ArrowDataType dtype, Bitmap validity, size_t length)
      : dtype_(std::move(dtype)), validity_(std::move(validity)), length_(length) {}

  ArrowDataType dtype_;
  Bitmap validity_;
  size_t length_;
};

/// Returns a boxed NullArray of type Null.
inline ArrayRef null_array_boxed(size_t length) { return std::make_unique<NullArray>(NullArray::of_len(length)); }

}  // namespace vexil::arrow
