/// FixedSizeListArray: checked construction, empty and all-null forms, and the Array operations.
#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"

#include "vexil-arrow/array/new.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Builds, splits and narrows arrays of equally long lists over one child array. The width and
// child type come from the data type, and list positions become child positions by multiplying
// with the width. The length is stored rather than derived, because a width of 0 leaves the child
// empty however many lists there are. Child, validity and stored length must therefore change
// together in every operation.
Result<std::pair<const Field*, size_t>> fixed_size_list_child_and_size(const ArrowDataType& dtype) {
  if (const auto* f = dtype.strip_extension().get_if<adt::FixedSizeList>()) {
    return std::pair<const Field*, size_t>(&*f->field, f->size);
  }
  return EngineError::make_static(ErrorKind::ComputeError, "FixedSizeListArray expects DataType::FixedSizeList");
}

namespace {

// For constructors that return no Result: a wrong type ends in a panic. The returned Field pointer
// refers into dtype and is valid only as long as that object is left in place.
std::pair<const Field*, size_t> child_and_size_or_panic(const ArrowDataType& dtype) {
  auto r = fixed_size_list_child_and_size(dtype);
  if (!r) panic(r.error().display());
  return *r;
}

}  // namespace

Result<FixedSizeListArray> FixedSizeListArray::try_new(ArrowDataType dtype, size_t length, ArrayRef values,
                                                       std::optional<Bitmap> validity) {
  VEXIL_ASSIGN_OR_RETURN(auto child_and_size, fixed_size_list_child_and_size(dtype));
  const auto [child, size] = child_and_size;
  VEXIL_ENSURE(child->dtype == values->dtype(), ComputeError,
               "FixedSizeListArray's child's DataType must match. However, the expected DataType is {} while "
               "it got {}.",
               child->dtype.debug(), values->dtype().debug());
  const size_t n = values->len();
  // Width 0 has to be kept away from the modulo and division. For size 3, a child of 12 values
  // passes only with length 4.
  if (size > 0) {
    VEXIL_ENSURE(n % size == 0, ComputeError,
                 "values (of len {}) must be a multiple of size ({}) in FixedSizeListArray.", n, size);
    VEXIL_ENSURE(n / size == length, ComputeError,
                 "length of values ({}) is not equal to given length ({}) in FixedSizeListArray({}).", n / size,
                 length, size);
  } else {
    VEXIL_ENSURE(n == 0, ComputeError, "zero width FixedSizeListArray has values (length = {}).", n);
  }
  VEXIL_ENSURE(!validity || validity->len() == length, ComputeError,
               "validity mask length must be equal to the number of values divided by size");
  // The type is moved only now because child points into it and the checks above still read it.
  return FixedSizeListArray(std::move(dtype), std::move(values), size, length, std::move(validity));
}

FixedSizeListArray FixedSizeListArray::new_checked(ArrowDataType dtype, size_t length, ArrayRef values,
                                                   std::optional<Bitmap> validity) {
  auto r = try_new(std::move(dtype), length, std::move(values), std::move(validity));
  if (!r) panic(r.error().display());
  return std::move(*r);
}

FixedSizeListArray FixedSizeListArray::new_empty(ArrowDataType dtype) {
  // The child is built before dtype is moved from, since its type is read through a pointer into
  // dtype.
  ArrayRef child = new_empty_array(child_and_size_or_panic(dtype).first->dtype);
  return new_checked(std::move(dtype), 0, std::move(child), std::nullopt);
}

FixedSizeListArray FixedSizeListArray::new_null(ArrowDataType dtype, size_t length) {
  const auto [field, size] = child_and_size_or_panic(dtype);
  size_t slots = 0;
  // An overflowing product would wrap to a small slot count and give a child too short for the
  // lists, so it panics instead.
  if (__builtin_mul_overflow(length, size, &slots)) panic("capacity overflow");
  // Null lists still own their slots: 4 null lists of width 3 need 12 null child values.
  ArrayRef child = new_null_array(field->dtype, slots);
  return new_checked(std::move(dtype), length, std::move(child), bitmap_all_unset(length));
}

ArrayHalves FixedSizeListArray::split_in_two_no_check(size_t offset) const {
  // The child is cut at a list boundary: offset 2 with width 3 cuts it at element 6, while the
  // bitmap is cut at 2.
  auto [lc, rc] = values_->split_in_two_no_check(offset * size_);
  auto [lv, rv] = validity_split_in_two(validity_, offset);
  auto head = std::unique_ptr<FixedSizeListArray>(
      new FixedSizeListArray(dtype_, std::move(lc), size_, offset, std::move(lv)));
  auto tail = std::unique_ptr<FixedSizeListArray>(
      new FixedSizeListArray(dtype_, std::move(rc), size_, length_ - offset, std::move(rv)));
  return {std::move(head), std::move(tail)};
}

// Narrows this array's own child object in place. Copies are unaffected, as each has cloned its
// child. The length must be set explicitly, since with width 0 the child cannot reveal it.
void FixedSizeListArray::slice_no_check(size_t offset, size_t length) {
  validity_slice_no_check(validity_, offset, length);
  values_->slice_no_check(offset * size_, length * size_);
  length_ = length;
}

// Copying clones the child object, so narrowing the result later leaves this array as it was. The
// new bitmap's length is not checked here.
ArrayRef FixedSizeListArray::with_validity_unchecked(std::optional<Bitmap> validity) const {
  auto out = std::make_unique<FixedSizeListArray>(*this);
  out->validity_ = std::move(validity);
  return out;
}

}  // namespace vexil::arrow
