/// FixedSizeListArray: lists of one fixed width, their values back to back in one child array.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Returns the child Field and the width of a FixedSizeList type (Extension layers looked through);
/// ComputeError "FixedSizeListArray expects DataType::FixedSizeList" for any other type.
Result<std::pair<const Field*, size_t>> fixed_size_list_child_and_size(const ArrowDataType& dtype);

/// Returns FixedSizeList(Field "item" of `child`, nullable, no metadata; `width`).
inline ArrowDataType fixed_size_list_dtype_of(ArrowDataType child, size_t width) {
  return fixed_size_list_type_of(std::move(child), width, true);
}

/// An array of lists of exactly `size` values: list i is child elements [i × size, (i + 1) × size).
///
/// The child holds length × size elements (any length when size is 0, with an empty child); a null list
/// still owns its child slots. Narrowing and splitting narrow or split the child at multiples of `size`.
/// Every copy owns its own child object sharing the child's storages; safe to read from many threads.
class FixedSizeListArray final : public Array {
 public:
  /// Checks, in order (all ComputeError): the type ("FixedSizeListArray expects DataType::FixedSizeList"),
  /// the child type ("FixedSizeListArray's child's DataType must match. However, the expected DataType is {}
  /// while it got {}."), for size > 0 that the child is a multiple of it ("values (of len {}) must be a
  /// multiple of size ({}) in FixedSizeListArray.") and holds `length` lists ("length of values ({}) is not
  /// equal to given length ({}) in FixedSizeListArray({})."), for size 0 an empty child ("zero width
  /// FixedSizeListArray has values (length = {})."), then the validity length ("validity mask length must
  /// be equal to the number of values divided by size").
  static Result<FixedSizeListArray> try_new(ArrowDataType dtype, size_t length, ArrayRef values,
                                            std::optional<Bitmap> validity);
  /// As `try_new` for parts the engine made consistent; a failure is a broken invariant (panic).
  static FixedSizeListArray new_checked(ArrowDataType dtype, size_t length, ArrayRef values,
                                        std::optional<Bitmap> validity);
  /// Returns an empty array of a FixedSizeList `dtype` (Extension kept).
  static FixedSizeListArray new_empty(ArrowDataType dtype);
  /// Returns `length` null lists over length × size null child values.
  static FixedSizeListArray new_null(ArrowDataType dtype, size_t length);

  FixedSizeListArray(const FixedSizeListArray& o)
      : Array(o), dtype_(o.dtype_), values_(o.values_->boxed_clone()), size_(o.size_), length_(o.length_),
        validity_(o.validity_) {}
  FixedSizeListArray(FixedSizeListArray&&) noexcept = default;
  FixedSizeListArray& operator=(const FixedSizeListArray& o) {
    if (this != &o) *this = FixedSizeListArray(o);
    return *this;
  }
  FixedSizeListArray& operator=(FixedSizeListArray&&) noexcept = default;
  ~FixedSizeListArray() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<FixedSizeListArray>(*this); }
  size_t len() const override { return length_; }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  size_t size() const { return size_; }
  const Array& values() const { return *values_; }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }
  /// Returns list `i` as a narrowed copy of the child, whatever its validity; the caller guarantees i < len.
  ArrayRef value_unchecked(size_t i) const { return values_->slice_copy_no_check(i * size_, size_); }
  /// Returns list `i`, or none when it is null; the caller guarantees i < len.
  std::optional<ArrayRef> get(size_t i) const {
    if (validity_ && !validity_->get_bit_unchecked(i)) return std::nullopt;
    return value_unchecked(i);
  }

 protected:
  std::string_view slice_bound_text() const override {
    return "the offset of the new Buffer cannot exceed the existing length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  FixedSizeListArray(ArrowDataType dtype, ArrayRef values, size_t size, size_t length, std::optional<Bitmap> validity)
      : dtype_(std::move(dtype)), values_(std::move(values)), size_(size), length_(length),
        validity_(std::move(validity)) {}

  ArrowDataType dtype_;
  ArrayRef values_;
  size_t size_;
  size_t length_;
  std::optional<Bitmap> validity_;
};

}  // namespace vexil::arrow
