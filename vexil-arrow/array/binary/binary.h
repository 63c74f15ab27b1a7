/// BinaryArray<O> and Utf8Array<O>: offset-based byte-string arrays with 32- or 64-bit offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/binary/value_kind.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/buffer/buffer.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// An array of variable-length values: value i is bytes [offsets[i], offsets[i + 1]) of `values`.
///
/// `O` is int32_t (Binary, Utf8) or int64_t (LargeBinary, LargeUtf8); `K` is BytesKind (BinaryArray) or
/// TextKind (Utf8Array: the covered bytes are UTF-8 and every offset starts a character). Narrowing moves
/// the offsets window and leaves `values` whole. Immutable; copies share storages.
template <OffsetType O, class K>
class BinaryArrayGeneric final : public Array {
 public:
  using value_type = typename K::value_type;

  /// Checks, in order: the offsets against the values (for text also UTF-8 and character boundaries), the
  /// validity length, then the physical kind of `dtype` (Extension types looked through).
  static Result<BinaryArrayGeneric> try_new(ArrowDataType dtype, OffsetsBuffer<O> offsets, Buffer<uint8_t> values,
                                            std::optional<Bitmap> validity);
  /// Builds without checks; the caller guarantees the invariants.
  static BinaryArrayGeneric new_unchecked(ArrowDataType dtype, OffsetsBuffer<O> offsets, Buffer<uint8_t> values,
                                          std::optional<Bitmap> validity);
  /// Returns an empty array (offsets [0], no values).
  static BinaryArrayGeneric new_empty(ArrowDataType dtype);
  /// Returns `length` nulls: offsets all 0 and an all-unset validity.
  static BinaryArrayGeneric new_null(ArrowDataType dtype, size_t length);
  /// Returns the kind's own type: Binary, LargeBinary, Utf8 or LargeUtf8.
  static ArrowDataType default_dtype();

  BinaryArrayGeneric(const BinaryArrayGeneric&) = default;
  BinaryArrayGeneric(BinaryArrayGeneric&&) noexcept = default;
  BinaryArrayGeneric& operator=(const BinaryArrayGeneric&) = default;
  BinaryArrayGeneric& operator=(BinaryArrayGeneric&&) noexcept = default;
  ~BinaryArrayGeneric() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<BinaryArrayGeneric>(*this); }
  size_t len() const override { return offsets_.len_proxy(); }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  const OffsetsBuffer<O>& offsets() const { return offsets_; }
  const Buffer<uint8_t>& values() const { return values_; }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }

  /// Returns value `i` (validity not consulted); panics "assertion failed: i < self.len()" when i >= len.
  value_type value(size_t i) const;
  value_type value_unchecked(size_t i) const {
    auto [s, e] = offsets_.start_end(i);
    return K::make(values_.data() + s, static_cast<size_t>(e - s));
  }
  /// Returns value `i`, or none when it is null; the caller guarantees i < len.
  std::optional<value_type> get(size_t i) const {
    if (validity_ && !validity_->get_bit_unchecked(i)) return std::nullopt;
    return value_unchecked(i);
  }

  /// Returns the array with `validity` in place of its own; panics "validity must be equal to the array's
  /// length" before changing anything when its length differs.
  BinaryArrayGeneric with_validity(std::optional<Bitmap> validity) &&;
  /// Splits into typed halves sharing the boundary offset; panics "the offset of the new Buffer cannot
  /// exceed the existing length" when offset > len (even unchecked: it would read past the offsets).
  std::pair<BinaryArrayGeneric, BinaryArrayGeneric> split_in_two_typed(size_t offset) const;

 protected:
  std::string_view slice_bound_text() const override {
    return K::kUtf8 ? "the offset of the new array cannot exceed the arrays' length"
                    : "the offset of the new Buffer cannot exceed the existing length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  BinaryArrayGeneric(ArrowDataType dtype, OffsetsBuffer<O> offsets, Buffer<uint8_t> values,
                     std::optional<Bitmap> validity)
      : dtype_(std::move(dtype)), offsets_(std::move(offsets)), values_(std::move(values)),
        validity_(std::move(validity)) {}

  ArrowDataType dtype_;
  OffsetsBuffer<O> offsets_;
  Buffer<uint8_t> values_;
  std::optional<Bitmap> validity_;
};

template <OffsetType O>
using BinaryArray = BinaryArrayGeneric<O, BytesKind>;
template <OffsetType O>
using Utf8Array = BinaryArrayGeneric<O, TextKind>;

extern template class BinaryArrayGeneric<int32_t, BytesKind>;
extern template class BinaryArrayGeneric<int64_t, BytesKind>;
extern template class BinaryArrayGeneric<int32_t, TextKind>;
extern template class BinaryArrayGeneric<int64_t, TextKind>;

/// The growable form of BinaryArray / Utf8Array: offsets from a single 0, value bytes, a validity created on
/// the first null. Owned by one thread. The text builder trusts that its input is UTF-8.
template <OffsetType O, class K>
class BinaryArrayBuilder {
 public:
  using ArrayType = BinaryArrayGeneric<O, K>;

  /// Makes an empty builder of the kind's own type.
  BinaryArrayBuilder() : dtype_(ArrayType::default_dtype()) {}
  /// Makes an empty builder of `dtype` with room for `values` values and `bytes` value bytes.
  static BinaryArrayBuilder with_capacity(size_t values, size_t bytes, ArrowDataType dtype = ArrayType::default_dtype());

  size_t len() const { return offsets_.len_proxy(); }
  /// Returns the bytes of value `i` (i < len, unchecked).
  std::span<const uint8_t> value(size_t i) const {
    const auto [start, end] = offsets_.start_end(i);
    return {values_.data() + start, size_t(end - start)};
  }
  /// Appends a valid value; ComputeError "overflow" (nothing appended) when the offsets would pass O.
  Status try_push(std::span<const uint8_t> bytes);
  Status try_push(std::string_view text) { return try_push(value_bytes(text)); }
  /// Appends a null (the last offset repeated, an unset bit; the validity is created on the first null).
  void push_null();
  Status try_push_optional(std::optional<std::span<const uint8_t>> value) {
    if (!value) {
      push_null();
      return {};
    }
    return try_push(*value);
  }

  /// Freezes the contents into an array (no offsets or UTF-8 check); a validity without unset bit is
  /// dropped. The builder is left empty and usable.
  ArrayType freeze();
  /// As `freeze`, boxed.
  ArrayRef take_boxed() { return std::make_unique<ArrayType>(freeze()); }

 private:
  ArrowDataType dtype_;
  Offsets<O> offsets_;
  Vec<uint8_t> values_;
  std::optional<EditableBitmap> validity_;
};

using LargeBinaryBuilder = BinaryArrayBuilder<int64_t, BytesKind>;
using LargeUtf8Builder = BinaryArrayBuilder<int64_t, TextKind>;

extern template class BinaryArrayBuilder<int32_t, BytesKind>;
extern template class BinaryArrayBuilder<int64_t, BytesKind>;
extern template class BinaryArrayBuilder<int32_t, TextKind>;
extern template class BinaryArrayBuilder<int64_t, TextKind>;

}  // namespace vexil::arrow
