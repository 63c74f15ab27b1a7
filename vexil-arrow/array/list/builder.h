/// ListArrayBuilder: the growable form of LargeListArray over a builder of its values.
#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <utility>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/null/null.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

/// The values builder of lists of nulls: only their number.
class NullValuesBuilder {
 public:
  size_t len() const { return len_; }
  void extend_nulls(size_t n) { len_ += n; }
  /// Moves the contents out as a NullArray; the count starts again from 0.
  ArrayRef take_boxed() { return std::make_unique<NullArray>(NullArray::of_len(std::exchange(len_, 0))); }

 private:
  size_t len_ = 0;
};

namespace detail {
// The child type of a list over each values builder: the view kinds and Boolean are fixed, primitives carry
// their own (a logical Arrow type of the same width stays).
template <class VB>
ArrowDataType list_child_dtype(const VB& values) {
  if constexpr (std::same_as<VB, Utf8ViewBuilder>) {
    return ArrowDataType::utf8_view();
  } else if constexpr (std::same_as<VB, BinaryViewBuilder>) {
    return ArrowDataType::binary_view();
  } else if constexpr (std::same_as<VB, MutableBooleanArray>) {
    return ArrowDataType::boolean();
  } else if constexpr (std::same_as<VB, NullValuesBuilder>) {
    return ArrowDataType::null();
  } else {
    return values.dtype();
  }
}
}  // namespace detail

/// Lists pushed entry by entry: the caller appends an entry's elements to `values()`, then closes the entry
/// with `try_push_valid`, or pushes a null entry. The validity is made at the first null entry. `take_boxed`
/// hands everything over without copying and leaves an empty builder of the same type. Not thread-safe.
template <class VB>
class ListArrayBuilder {
 public:
  /// Builds the builder around an empty `values` (panics with the equality assertion when it is not) with room
  /// for `capacity` entries; its type is LargeList of a nullable "item" field of the values' type.
  static ListArrayBuilder with_capacity(VB values, size_t capacity) {
    ArrowDataType dtype = large_list_dtype_of(detail::list_child_dtype(values));
    VEXIL_ASSERT_EQ(values.len(), size_t{0});
    return ListArrayBuilder(std::move(dtype), Offsets<int64_t>::with_capacity(capacity), std::move(values));
  }

  const ArrowDataType& dtype() const { return dtype_; }
  VB& values() { return values_; }
  const VB& values() const { return values_; }
  /// Returns the number of entries.
  size_t len() const { return offsets_.len_proxy(); }
  const std::optional<EditableBitmap>& validity() const { return validity_; }

  /// Closes the entry holding the values appended since the last entry; ComputeError "overflow" (nothing
  /// changed) when the values are fewer than the last offset.
  Status try_push_valid() {
    const auto n = static_cast<int64_t>(values_.len());
    if (n < offsets_.last()) return EngineError::compute("overflow");
    offsets_.push_unchecked(n - offsets_.last());
    if (validity_) validity_->push(true);
    return {};
  }
  /// Appends a null entry spanning no values.
  void push_null() {
    offsets_.extend_constant(1);
    if (validity_) {
      validity_->push(false);
    } else {
      init_validity();
    }
  }
  /// Gives the builder a validity in which every entry but the last is valid (run right after a null entry's
  /// offset was appended); panics "assertion failed: index < self.len()" without entries.
  void init_validity() {
    const size_t n = len();
    EditableBitmap v = EditableBitmap::with_capacity(offsets_.size());
    v.extend_set(n);
    if (n == 0) panic("assertion failed: index < self.len()");
    v.set(n - 1, false);
    validity_ = std::move(v);
  }

  /// Hands over the entries as one array (a validity is kept even without an unset bit); the builder is left
  /// with no entry, empty values and no validity.
  LargeListArray take() {
    OffsetsBuffer<int64_t> offsets = std::exchange(offsets_, Offsets<int64_t>()).freeze();
    ArrayRef values = values_.take_boxed();
    std::optional<Bitmap> validity;
    if (validity_) validity = std::move(*validity_).freeze();
    validity_.reset();
    return LargeListArray::new_checked(dtype_, std::move(offsets), std::move(values), std::move(validity));
  }
  ArrayRef take_boxed() { return std::make_unique<LargeListArray>(take()); }

 private:
  ListArrayBuilder(ArrowDataType dtype, Offsets<int64_t> offsets, VB values)
      : dtype_(std::move(dtype)), offsets_(std::move(offsets)), values_(std::move(values)) {}

  ArrowDataType dtype_;
  Offsets<int64_t> offsets_;
  VB values_;
  std::optional<EditableBitmap> validity_;
};

/// Returns a builder of lists of nulls with room for `capacity` entries.
inline ListArrayBuilder<NullValuesBuilder> null_list_builder_with_capacity(size_t capacity) {
  return ListArrayBuilder<NullValuesBuilder>::with_capacity(NullValuesBuilder(), capacity);
}

}  // namespace vexil::arrow
