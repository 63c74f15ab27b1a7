/// FixedSizeBinaryArray: byte strings of one fixed width stored back to back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/buffer/buffer.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Returns the byte width of a FixedSizeBinary type (Extension types looked through). ComputeError
/// "FixedSizeBinaryArray expects a positive size" for width 0, "FixedSizeBinaryArray expects
/// DataType::FixedSizeBinary. found {}" for any other type.
Result<size_t> fixed_size_binary_size(const ArrowDataType& dtype);

/// Element i is bytes [i × size, (i + 1) × size) of `values`; `size` > 0. Immutable; copies share storages.
class FixedSizeBinaryArray final : public Array {
 public:
  /// Checks the size, that the values are a whole number of elements ("values (of len {}) must be a
  /// multiple of size ({}) in FixedSizeBinaryArray.") and the validity length ("validity mask length must
  /// be equal to the number of values divided by size").
  static Result<FixedSizeBinaryArray> try_new(ArrowDataType dtype, Buffer<uint8_t> values,
                                              std::optional<Bitmap> validity);
  /// Returns an empty array of `dtype` (a FixedSizeBinary type of positive width; panics otherwise).
  static FixedSizeBinaryArray new_empty(ArrowDataType dtype);
  /// Returns `length` nulls: zero bytes and an all-unset validity.
  static FixedSizeBinaryArray new_null(ArrowDataType dtype, size_t length);

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<FixedSizeBinaryArray>(*this); }
  size_t len() const override { return values_.size() / size_; }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  size_t size() const { return size_; }
  const Buffer<uint8_t>& values() const { return values_; }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }
  /// Returns element `i`; the caller guarantees i < len.
  std::span<const uint8_t> value_unchecked(size_t i) const { return {values_.data() + i * size_, size_}; }

 protected:
  std::string_view slice_bound_text() const override {
    return "the offset of the new Buffer cannot exceed the existing length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  FixedSizeBinaryArray(ArrowDataType dtype, Buffer<uint8_t> values, size_t size, std::optional<Bitmap> validity)
      : dtype_(std::move(dtype)), values_(std::move(values)), size_(size), validity_(std::move(validity)) {}

  ArrowDataType dtype_;
  Buffer<uint8_t> values_;
  size_t size_;
  std::optional<Bitmap> validity_;
};

}  // namespace vexil::arrow
