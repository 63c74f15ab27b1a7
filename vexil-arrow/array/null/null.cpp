/// NullArray construction and its Array operations.
#include "vexil-arrow/array/null/null.h"

#include "vexil-error/macros.h"

namespace vexil::arrow {

// Creates and narrows arrays that consist of nothing but nulls. The length is stored beside an
// all-unset bitmap of the same length, and splitting and slicing must keep the two equal.
Result<NullArray> NullArray::try_new(ArrowDataType dtype, size_t length) {
  VEXIL_ENSURE(dtype.to_physical_type().type == PhysicalType::Null, ComputeError,
               "NullArray can only be initialized with a DataType whose physical type is Null");
  return NullArray(std::move(dtype), bitmap_all_unset(length), length);
}

NullArray NullArray::new_unchecked(ArrowDataType dtype, size_t length) {
  auto r = try_new(std::move(dtype), length);
  if (!r) [[unlikely]] panic(std::string(r.error().message()));
  return std::move(r).value();
}

ArrayHalves NullArray::split_in_two_no_check(size_t offset) const {
  auto [head, tail] = bitmap_split_in_two(validity_, offset);
  // Splitting 5 nulls at 2 gives lengths 2 and 3; an offset above the length would wrap the
  // unsigned subtraction.
  return {std::unique_ptr<NullArray>(new NullArray(dtype_, std::move(head), offset)),
          std::unique_ptr<NullArray>(new NullArray(dtype_, std::move(tail), length_ - offset))};
}

void NullArray::slice_no_check(size_t offset, size_t length) {
  // A slice over the full range leaves the bitmap untouched.
  if (offset != 0 || length != validity_.len()) validity_.slice_no_check(offset, length);
  length_ = length;
}

ArrayRef NullArray::replace_validity(std::optional<Bitmap> /*validity*/) const { return boxed_clone(); }

// A supplied mask could mark elements as valid, so it is dropped and the copy stays all null.
ArrayRef NullArray::with_validity_unchecked(std::optional<Bitmap> /*validity*/) const { return boxed_clone(); }

}  // namespace vexil::arrow
