/// UnionArray: every slot holds a value of one of several child arrays, chosen per slot by a type id.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/buffer/buffer.h"
#include "vexil-error/result.h"

namespace vexil::arrow {

/// Returns the UnionType of a Union type (Extension layers looked through); ComputeError "The UnionArray
/// requires a logical type of DataType::Union" for any other type.
Result<const UnionType*> union_components(const ArrowDataType& dtype);

/// A union of child arrays: slot i lives in child `child_index(i)` at position `child_position(i)`.
///
/// Sparse unions address position offset + i of children that have the union's full length; dense unions
/// carry one position per slot. A union has no validity of its own: its nulls are its children's, so
/// `null_count` is 0 and `replace_validity` is refused. Narrowing and splitting move windows over the type
/// ids (and dense positions) and never touch the children. Every copy owns its own child objects.
class UnionArray final : public Array {
 public:
  /// Checks the parts (all ComputeError), in order: the Union type; "the number of `fields` must equal the
  /// number of children fields in DataType::Union"; "the number of `fields` cannot be larger than i8::MAX";
  /// each child's type against its field's; "in a UnionArray, the offsets' length must be equal to the number
  /// of types"; "in a sparse UnionArray, the offsets must be set (and vice-versa)"; with ids: their count, their
  /// range ("every id must belong to [0, 128["), every type id >= 0 and among the ids ("each id must be
  /// smaller than the number of fields."); without ids: every type id names a child. Then the positions:
  /// "in a UnionArray, the offsets must lie within the children" (dense) and "in a sparse UnionArray, every
  /// child must be at least as long as the union" (sparse), so no slot reads outside its child.
  static Result<UnionArray> try_new(ArrowDataType dtype, Buffer<int8_t> types, std::vector<ArrayRef> fields,
                                    std::optional<Buffer<int32_t>> offsets);
  /// Returns an empty array of a Union `dtype` (Extension kept); panics "Union struct must be created with
  /// the corresponding Union DataType" for another type.
  static UnionArray new_empty(ArrowDataType dtype);
  /// Returns `length` slots that all name the first child, whose every child is all-null of `length`. Fails
  /// as `try_new` when the slots cannot be formed (a union without fields and `length` > 0).
  static Result<UnionArray> try_new_null(ArrowDataType dtype, size_t length);
  /// As `try_new_null`; a failure is a broken invariant (panic).
  static UnionArray new_null(ArrowDataType dtype, size_t length);

  UnionArray(const UnionArray& o);
  UnionArray(UnionArray&&) noexcept = default;
  UnionArray& operator=(const UnionArray& o) {
    if (this != &o) *this = UnionArray(o);
    return *this;
  }
  UnionArray& operator=(UnionArray&&) noexcept = default;
  ~UnionArray() override = default;

  // Array interface.
  ArrayRef boxed_clone() const override { return std::make_unique<UnionArray>(*this); }
  size_t len() const override { return types_.len(); }
  const ArrowDataType& dtype() const override { return dtype_; }
  const Bitmap* validity() const override { return nullptr; }
  ArrayHalves split_in_two_no_check(size_t offset) const override;
  void slice_no_check(size_t offset, size_t length) override;
  /// Always panics with "cannot set validity of a union array".
  ArrayRef replace_validity(std::optional<Bitmap> validity) const override;

  const Buffer<int8_t>& types() const { return types_; }
  const std::optional<Buffer<int32_t>>& offsets() const { return offsets_; }
  /// Returns the number of slots cut off the front of the children (sparse addressing).
  size_t offset() const { return offset_; }
  size_t num_fields() const { return fields_.size(); }
  const Array& field(size_t k) const { return *fields_[k]; }
  /// Returns the child of slot `i` (the type id mapped through the ids when the type has them).
  size_t child_index(size_t i) const {
    const auto t = static_cast<uint8_t>(types_[i]);
    return map_ ? (*map_)[t] : t;
  }
  /// Returns the position of slot `i` within its child.
  size_t child_position(size_t i) const {
    return offsets_ ? static_cast<size_t>((*offsets_)[i]) : offset_ + i;
  }

 protected:
  std::string_view slice_bound_text() const override {
    return "the offset of the new array cannot exceed the existing length";
  }
  ArrayRef with_validity_unchecked(std::optional<Bitmap> validity) const override;

 private:
  using IdMap = std::array<uint8_t, 128>;

  UnionArray(std::optional<IdMap> map, std::vector<ArrayRef> fields, ArrowDataType dtype, Buffer<int8_t> types,
             std::optional<Buffer<int32_t>> offsets, size_t offset)
      : map_(map), fields_(std::move(fields)), dtype_(std::move(dtype)), types_(std::move(types)),
        offsets_(std::move(offsets)), offset_(offset) {}
  std::vector<ArrayRef> clone_fields() const;

  std::optional<IdMap> map_;
  std::vector<ArrayRef> fields_;
  ArrowDataType dtype_;
  Buffer<int8_t> types_;
  std::optional<Buffer<int32_t>> offsets_;
  size_t offset_ = 0;
};

}  // namespace vexil::arrow
