/// StructArray: one child array per field of a Struct type, all of the struct's length.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Returns the fields of a Struct type (Extension layers looked through); ComputeError "Struct array must be
/// created with a DataType whose physical type is Struct" for any other type.
Result<const std::vector<Field>*> struct_fields_checked(const ArrowDataType& dtype);

/// An array of records: element i is the i-th element of every child, child k belonging to field k.
///
/// The length is stored, so a struct without fields still has one. The struct's own validity does not
/// reach into the children: a child may hold a value under a null row (see `struct_propagate_nulls`).
/// Every copy owns its own child objects sharing the children's storages; safe to read from many threads.
class StructArray final : public Array {
 public:
  /// Checks, in order (all ComputeError): the Struct type, "a StructArray must have a number of fields in its
  /// DataType equal to the number of child values", each child's type against its field's, each child's
  /// length against `length`, then "The validity length of a StructArray must match its number of
  /// elements". All types are checked before any length.
  static Result<StructArray> try_new(ArrowDataType dtype, size_t length, std::vector<ArrayRef> values,
                                     std::optional<Bitmap> validity);
  /// As `try_new` for parts the engine made consistent; a failure is a broken invariant (panic).
  static StructArray new_checked(ArrowDataType dtype, size_t length, std::vector<ArrayRef> values,
                                 std::optional<Bitmap> validity);
  /// Returns an empty array of a Struct `dtype` (Extension kept); panics "StructArray must be initialized
  /// with DataType::Struct" for another type.
  static StructArray new_empty(ArrowDataType dtype);
  /// Returns `length` null rows over all-null children (Extension kept; same panic).
  static StructArray new_null(ArrowDataType dtype, size_t length);

  StructArray(const StructArray& o);
  StructArray(StructArray&&) noexcept = default;
  StructArray& operator=(const StructArray& o) {
    if (this != &o) *this = StructArray(o);
    return *this;
  }
  StructArray& operator=(StructArray&&) noexcept = default;
  ~StructArray() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<StructArray>(*this); }
  size_t len() const override { return length_; }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return validity_ ? &*validity_ : nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;

  /// Returns the fields of the array's type.
  const std::vector<Field>& fields() const;
  size_t num_children() const { return values_.size(); }
  const Array& child(size_t k) const { return *values_[k]; }
  const std::vector<ArrayRef>& children() const { return values_; }
  const std::optional<Bitmap>& optional_validity() const { return validity_; }

 protected:
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  StructArray(ArrowDataType dtype, size_t length, std::vector<ArrayRef> values, std::optional<Bitmap> validity)
      : dtype_(std::move(dtype)), values_(std::move(values)), length_(length), validity_(std::move(validity)) {}

  ArrowDataType dtype_;
  std::vector<ArrayRef> values_;
  size_t length_;
  std::optional<Bitmap> validity_;
};

/// Returns a copy whose every child is null wherever the struct is null (the child's validity ANDed with the
/// struct's), so a child can be read on its own. A struct without nulls is copied unchanged.
StructArray struct_propagate_nulls(const StructArray& array);

}  // namespace vexil::arrow
