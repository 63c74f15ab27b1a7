/// FixedSizeBinaryArray: checked construction and Array operations.
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"

#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Builds, splits and narrows arrays whose elements are equally wide byte strings. The width is
// read from the data type once, at construction, and every later operation multiplies element
// positions by it to get byte positions. Width 0 is refused here, which is what keeps the
// divisions in try_new and len() defined. The validity bitmap counts elements, not bytes, and has
// to be cut in step with the values.
Result<size_t> fixed_size_binary_size(const ArrowDataType& dtype) {
  const ArrowDataType& inner = dtype.strip_extension();
  if (const auto* f = inner.get_if<adt::FixedSizeBinary>()) {
    VEXIL_ENSURE(f->size > 0, ComputeError, "FixedSizeBinaryArray expects a positive size");
    return f->size;
  }
  VEXIL_BAIL(ComputeError, "FixedSizeBinaryArray expects DataType::FixedSizeBinary. found {}", inner.debug());
}

Result<FixedSizeBinaryArray> FixedSizeBinaryArray::try_new(ArrowDataType dtype, Buffer<uint8_t> values,
                                                           std::optional<Bitmap> validity) {
  VEXIL_ASSIGN_OR_RETURN(size_t size, fixed_size_binary_size(dtype));
  // For size 4, 12 bytes make 3 elements, while 10 bytes are refused because the last element
  // would be incomplete.
  VEXIL_ENSURE(values.size() % size == 0, ComputeError,
               "values (of len {}) must be a multiple of size ({}) in FixedSizeBinaryArray.", values.size(), size);
  VEXIL_ENSURE(!validity || validity->len() == values.size() / size, ComputeError,
               "validity mask length must be equal to the number of values divided by size");
  return FixedSizeBinaryArray(std::move(dtype), std::move(values), size, std::move(validity));
}

FixedSizeBinaryArray FixedSizeBinaryArray::new_empty(ArrowDataType dtype) {
  auto size = fixed_size_binary_size(dtype);
  if (!size) panic(size.error().display());
  return FixedSizeBinaryArray(std::move(dtype), Buffer<uint8_t>(), *size, std::nullopt);
}

// The zero bytes are needed although every element is null, because len() is derived from the byte
// count.
FixedSizeBinaryArray FixedSizeBinaryArray::new_null(ArrowDataType dtype, size_t length) {
  auto size = fixed_size_binary_size(dtype);
  if (!size) panic(size.error().display());
  return FixedSizeBinaryArray(std::move(dtype), Buffer<uint8_t>::zeroed(length * *size), *size,
                              bitmap_new_zeroed(length));
}

ArrayHalves FixedSizeBinaryArray::split_in_two_no_check(size_t offset) const {
  auto [lv, rv] = validity_split_in_two(validity_, offset);
  // The bitmap splits at the element offset, the bytes at offset × size: offset 2 with size 4 cuts
  // at byte 8.
  const size_t cut = offset * size_;
  auto head = std::unique_ptr<FixedSizeBinaryArray>(
      new FixedSizeBinaryArray(dtype_, values_.sliced_no_check(0, cut), size_, std::move(lv)));
  auto tail = std::unique_ptr<FixedSizeBinaryArray>(
      new FixedSizeBinaryArray(dtype_, values_.sliced_no_check(cut, values_.size() - cut), size_, std::move(rv)));
  return {std::move(head), std::move(tail)};
}

// Changes this array in place. The caller guarantees that offset + length stays within the current
// length.
void FixedSizeBinaryArray::slice_no_check(size_t offset, size_t length) {
  validity_slice_no_check(validity_, offset, length);
  values_.slice_no_check(offset * size_, length * size_);
}

// The copy shares the value bytes and differs only in validity. The new bitmap's length is not
// checked here.
ArrayRef FixedSizeBinaryArray::with_validity_unchecked(std::optional<Bitmap> validity) const {
  auto out = std::make_unique<FixedSizeBinaryArray>(*this);
  out->validity_ = std::move(validity);
  return out;
}

}  // namespace vexil::arrow
