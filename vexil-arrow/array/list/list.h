/// ListArray<O>: variable-length lists over one child array, with 32-bit (List) or 64-bit (LargeList) offsets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Returns the child Field of a List (O = int32_t) or LargeList (O = int64_t) type, Extension layers looked
/// through. ComputeError "ListArray<i32> expects DataType::List" / "ListArray<i64> expects DataType::LargeList".
template <OffsetType O>
Result<const Field*> list_child_field(const ArrowDataType& dtype);

/// Returns List (O = int32_t) or LargeList (O = int64_t) of a nullable Field "item" of `child`, no metadata.
template <OffsetType O>
ArrowDataType list_default_dtype(ArrowDataType child);
/// Returns LargeList of a nullable Field "item" of `child`.
inline ArrowDataType large_list_dtype_of(ArrowDataType child) { return list_default_dtype<int64_t>(std::move(child)); }

/// An array of lists: list i is child elements [offsets[i], offsets[i + 1]) of `values`.
///
/// Narrowing and splitting move the offsets window and never touch the child, so the first offset need not
/// be 0 and the child may hold elements no list refers to. Every copy owns its own child object, which
/// shares the child's storages. Immutable apart from the in-place narrowing; safe to read from many threads.
template <OffsetType O>
class ListArray final : public Array {
 public:
  /// Checks, in order: the last offset against the child's length ("offsets must not exceed the values
  /// length"), the validity length ("validity mask length must match the number of values"), the list type
  /// (`list_child_field`), then that the child Field's type equals the child's ("ListArray's child's
  /// DataType must match. However, the expected DataType is {} while it got {}."). All ComputeError.
  static Result<ListArray> try_new(ArrowDataType dtype, OffsetsBuffer<O> offsets, ArrayRef values,
                                   std::optional<Bitmap> validity);
  /// As `try_new` for parts the engine made consistent; a failure is a broken invariant (panic).
  static ListArray new_checked(ArrowDataType dtype, OffsetsBuffer<O> offsets, ArrayRef values,
                               std::optional<Bitmap> validity);
  /// Returns an empty array of a list `dtype` (Extension kept): offsets [0] over an empty child.
  static ListArray new_empty(ArrowDataType dtype);
  /// Returns `length` null lists: zero offsets, an empty child, an all-unset validity.
  static ListArray new_null(ArrowDataType dtype, size_t length);

  ListArray(const ListArray& o)
      : Array(o), dtype_(o.dtype_), offsets_(o.offsets_), values_(o.values_->boxed_clone()), validity_(o.validity_) {}
  ListArray(ListArray&&) noexcept = default;
  ListArray& operator=(const ListArray& o) {
    if (this != &o) *this = ListArray(o);
    return *this;
  }
  ListArray& operator=(ListArray&&) noexcept = default;
  ~ListArray() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<ListArray>(*this); }
  size_t len() const override { return offsets_.len_proxy(); }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  const OffsetsBuffer<O>& offsets() const { return offsets_; }
  const Array& values() const { return *values_; }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }
  /// Returns the child Field of the array's type.
  const Field& child_field() const;
  /// Returns the child range [start, end) of list `i` (unchecked).
  std::pair<size_t, size_t> range(size_t i) const {
    auto [s, e] = offsets_.start_end(i);
    return {static_cast<size_t>(s), static_cast<size_t>(e)};
  }
  /// Returns list `i` as a narrowed copy of the child, whatever its validity; the caller guarantees i < len.
  ArrayRef value_unchecked(size_t i) const {
    auto [s, e] = range(i);
    return values_->slice_copy_no_check(s, e - s);
  }
  /// Returns list `i`, or none when it is null; the caller guarantees i < len.
  std::optional<ArrayRef> get(size_t i) const {
    if (validity_ && !validity_->get_bit_unchecked(i)) return std::nullopt;
    return value_unchecked(i);
  }

  /// Splits into typed halves sharing the boundary offset; each half owns a copy of the whole child. Panics
  /// "the offset of the new Buffer cannot exceed the existing length" when offset > len.
  std::pair<ListArray, ListArray> split_in_two_typed(size_t offset) const;
  /// Returns the array with `validity` in place of its own; panics "validity must be equal to the array's
  /// length" first when its length differs.
  ListArray with_validity(std::optional<Bitmap> validity) &&;

 protected:
  std::string_view slice_bound_text() const override {
    return "the offset of the new Buffer cannot exceed the existing length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  ListArray(ArrowDataType dtype, OffsetsBuffer<O> offsets, ArrayRef values, std::optional<Bitmap> validity)
      : dtype_(std::move(dtype)), offsets_(std::move(offsets)), values_(std::move(values)),
        validity_(std::move(validity)) {}

  ArrowDataType dtype_;
  OffsetsBuffer<O> offsets_;
  ArrayRef values_;
  std::optional<Bitmap> validity_;
};

using LargeListArray = ListArray<int64_t>;

extern template class ListArray<int32_t>;
extern template class ListArray<int64_t>;

}  // namespace vexil::arrow
