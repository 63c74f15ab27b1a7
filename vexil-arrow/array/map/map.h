/// MapArray: one map per element, a run of (key, value) entries of one two-field struct child.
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

/// Returns the entry Field of a Map type (Extension layers looked through); ComputeError "The dtype's
/// logical type must be DataType::Map" for any other type.
Result<const Field*> map_entry_field(const ArrowDataType& dtype);

/// An array of maps: map i is entries [offsets[i], offsets[i + 1]) of `field`, a struct of two fields.
///
/// Behaves as a ListArray<int32_t> in every Array operation: narrowing and splitting move the offsets window
/// and never cut the entries. Every copy owns its own entries object; safe to read from many threads.
class MapArray final : public Array {
 public:
  /// Checks, in order (all ComputeError): "offsets must not exceed the values length", the Map type, "MapArray
  /// expects `DataType::Struct` as its inner logical type" (the entry type itself, not looked through),
  /// "MapArray's inner `Struct` must have 2 fields (keys and maps)", "MapArray expects `field.dtype` to match
  /// its inner DataType", "validity mask length must match the number of values".
  static Result<MapArray> try_new(ArrowDataType dtype, OffsetsBuffer<int32_t> offsets, ArrayRef field,
                                  std::optional<Bitmap> validity);
  /// As `try_new` for parts the engine made consistent; a failure is a broken invariant (panic).
  static MapArray new_checked(ArrowDataType dtype, OffsetsBuffer<int32_t> offsets, ArrayRef field,
                              std::optional<Bitmap> validity);
  /// Returns an empty array of a Map `dtype` (Extension kept).
  static MapArray new_empty(ArrowDataType dtype);
  /// Returns `length` null, empty maps over an empty entries array.
  static MapArray new_null(ArrowDataType dtype, size_t length);

  MapArray(const MapArray& o)
      : Array(o), dtype_(o.dtype_), offsets_(o.offsets_), field_(o.field_->boxed_clone()), validity_(o.validity_) {}
  MapArray(MapArray&&) noexcept = default;
  MapArray& operator=(const MapArray& o) {
    if (this != &o) *this = MapArray(o);
    return *this;
  }
  MapArray& operator=(MapArray&&) noexcept = default;
  ~MapArray() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<MapArray>(*this); }
  size_t len() const override { return offsets_.len_proxy(); }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  const OffsetsBuffer<int32_t>& offsets() const { return offsets_; }
  /// Returns the entries array.
  const Array& field() const { return *field_; }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }
  /// Returns the entries of map `i` as a narrowed copy of `field`; the caller guarantees i < len.
  ArrayRef value_unchecked(size_t i) const {
    auto [s, e] = offsets_.start_end(i);
    return field_->slice_copy_no_check(static_cast<size_t>(s), static_cast<size_t>(e - s));
  }

 protected:
  std::string_view slice_bound_text() const override {
    return "the offset of the new Buffer cannot exceed the existing length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  MapArray(ArrowDataType dtype, OffsetsBuffer<int32_t> offsets, ArrayRef field, std::optional<Bitmap> validity)
      : dtype_(std::move(dtype)), offsets_(std::move(offsets)), field_(std::move(field)),
        validity_(std::move(validity)) {}

  ArrowDataType dtype_;
  OffsetsBuffer<int32_t> offsets_;
  ArrayRef field_;
  std::optional<Bitmap> validity_;
};

}  // namespace vexil::arrow
