/// BooleanArray (one value bit per row plus an optional validity) and its growable form MutableBooleanArray.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <variant>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// The Arrow array of booleans. Value bits under nulls carry no meaning (the builders here write 0).
/// Immutable; copies and slices share both bitmaps.
class BooleanArray final : public Array {
 public:
  /// Checks a validity of the values' length (first), then a Boolean physical type. ComputeError otherwise.
  static Result<BooleanArray> try_new(ArrowDataType dtype, Bitmap values, std::optional<Bitmap> validity);
  /// As `try_new` for consistent parts; a failure is a broken invariant (panic).
  static BooleanArray new_unchecked(ArrowDataType dtype, Bitmap values, std::optional<Bitmap> validity);
  /// Returns `length` nulls: values and validity are both all-unset bitmaps.
  static Result<BooleanArray> try_new_null(ArrowDataType dtype, size_t length);
  /// Returns an empty array of `dtype` without validity.
  static BooleanArray new_empty(ArrowDataType dtype);
  /// Returns `length` rows of `value`, type Boolean, no validity.
  static BooleanArray full(size_t length, bool value);
  /// Packs `values` 64 bits a word; no validity.
  static BooleanArray from_values(std::span<const bool> values);
  /// Packs optional values; a validity only when some item is null (null rows store false).
  static BooleanArray from_options(std::span<const std::optional<bool>> values);

  BooleanArray(const BooleanArray&) = default;
  BooleanArray(BooleanArray&&) noexcept = default;
  BooleanArray& operator=(const BooleanArray&) = default;
  BooleanArray& operator=(BooleanArray&&) noexcept = default;
  ~BooleanArray() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<BooleanArray>(*this); }
  size_t len() const override { return values_.len(); }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  /// Returns the value bits (nulls included).
  const Bitmap& values() const { return values_; }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }
  /// Returns value bit `i` whether or not it is null; panics "assertion failed: i < self.len()".
  bool value(size_t i) const;
  bool value_unchecked(size_t i) const { return values_.get_bit_unchecked(i); }
  /// Returns the value of row `i`, or none when null; the caller guarantees i < len.
  std::optional<bool> get(size_t i) const {
    if (validity_ && !validity_->get_bit_unchecked(i)) return std::nullopt;
    return values_.get_bit_unchecked(i);
  }
  /// Returns this array with `validity` installed as given; panics "validity must be equal to the array's
  /// length" on a length mismatch.
  BooleanArray with_validity(std::optional<Bitmap> validity) &&;
  /// Splits into typed halves; the caller guarantees offset <= len.
  std::pair<BooleanArray, BooleanArray> split_in_two_typed(size_t offset) const;

 protected:
  std::string_view slice_bound_text() const override {
    return "the offset of the new Buffer cannot exceed the existing length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  BooleanArray(ArrowDataType dtype, Bitmap values, std::optional<Bitmap> validity)
      : dtype_(std::move(dtype)), values_(std::move(values)), validity_(std::move(validity)) {}

  ArrowDataType dtype_;
  Bitmap values_;
  std::optional<Bitmap> validity_;
};

/// The growable form of BooleanArray: rows pushed one by one or in bulk, then frozen. Its validity starts at
/// the first null and is never dropped afterwards. Not thread-safe.
class MutableBooleanArray {
 public:
  /// An empty builder of type Boolean.
  MutableBooleanArray();
  static MutableBooleanArray with_capacity(size_t capacity);
  /// Checks as `BooleanArray::try_new` (the type text names MutableBooleanArray).
  static Result<MutableBooleanArray> try_new(ArrowDataType dtype, EditableBitmap values,
                                             std::optional<EditableBitmap> validity);

  size_t len() const { return values_.len(); }
  const EditableBitmap& values() const { return values_; }
  const std::optional<EditableBitmap>& validity() const { return validity_; }
  void reserve(size_t additional);
  /// Appends one row (null when empty).
  void push(std::optional<bool> item);
  void push_value(bool value) {
    values_.push(value);
    if (validity_) validity_->push(true);
  }
  void push_null() { push(std::nullopt); }
  /// Appends every item with push semantics.
  void extend(std::span<const std::optional<bool>> items);
  /// Appends every value as valid.
  void extend_values(std::span<const bool> values);
  /// Appends items writing value and validity side by side; the validity is created first when absent.
  void extend_trusted_len(std::span<const std::optional<bool>> items);
  /// Freezes into a BooleanArray; a validity is kept even when it holds no unset bit.
  BooleanArray freeze() &&;
  /// Moves the contents out as a boxed BooleanArray; the builder is left empty, without validity.
  ArrayRef take_boxed();

 private:
  MutableBooleanArray(ArrowDataType dtype, EditableBitmap values, std::optional<EditableBitmap> validity)
      : dtype_(std::move(dtype)), values_(std::move(values)), validity_(std::move(validity)) {}
  void init_validity_with_last_unset();

  ArrowDataType dtype_;
  EditableBitmap values_;
  std::optional<EditableBitmap> validity_;
};

/// Builds a BooleanArray from items that may be null; the validity is dropped when it has no unset bit.
BooleanArray boolean_array_from_trusted_len(std::span<const std::optional<bool>> items);

/// Turns `array` back into a MutableBooleanArray without copying when it solely holds its bits (from bit 0);
/// otherwise hands back a BooleanArray with the same contents.
std::variant<BooleanArray, MutableBooleanArray> boolean_array_into_editable(BooleanArray array);

/// Returns true when both arrays hold the same optional booleans (nulls equal whatever bits lie under them).
bool boolean_arrays_equal(const BooleanArray& left, const BooleanArray& right);

/// Returns "BooleanArray[true, None, false]".


/// Returns a copy whose validity starts at the same bit offset as its values (one offset for all buffers).
BooleanArray boolean_array_ffi_aligned(const BooleanArray& array);

}  // namespace vexil::arrow
