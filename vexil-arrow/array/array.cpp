/// The shared rules of the Array interface: null tests, bound checks, sliced copies and validity narrowing.
#include "vexil-arrow/array/array.h"

#include <string>

#include "vexil-arrow/array/new.h"

namespace vexil::arrow {

// The dtype is tested first because a missing bitmap otherwise counts as no nulls, while in a Null
// array every element is one.
size_t Array::null_count() const {
  if (dtype() == ArrowDataType::null()) return len();
  const Bitmap* v = validity();
  return v == nullptr ? 0 : v->unset_bits();
}

// Looks at the bitmap alone, with no case for the Null type as in null_count: a kind that has
// nulls but no bitmap must override this.
bool Array::is_null_no_check(size_t i) const {
  const Bitmap* v = validity();
  return v != nullptr && !v->get_bit_unchecked(i);
}

bool Array::is_null(size_t i) const {
  VEXIL_ASSERT(i < len(), "assertion failed: i < self.len()");
  return is_null_no_check(i);
}

bool Array::is_valid(size_t i) const {
  VEXIL_ASSERT(i < len(), "assertion failed: i < self.len()");
  return !is_null_no_check(i);
}

ArrayHalves Array::split_in_two(size_t offset) const {
  VEXIL_ASSERT(check_bound(offset), "assertion failed: self.check_bound(offset)");
  return split_in_two_no_check(offset);
}

void Array::slice(size_t offset, size_t length) {
  // Written so that offset + length cannot wrap around.
  if (offset > len() || length > len() - offset) [[unlikely]] panic(std::string(slice_bound_text()));
  slice_no_check(offset, length);
}

ArrayRef Array::slice_copy(size_t offset, size_t length) const {
  if (length == 0) return new_empty_array(dtype());
  ArrayRef copy = boxed_clone();
  // Only the clone is narrowed, so this array keeps its range.
  copy->slice(offset, length);
  return copy;
}

ArrayRef Array::slice_copy_no_check(size_t offset, size_t length) const {
  ArrayRef copy = boxed_clone();
  copy->slice_no_check(offset, length);
  return copy;
}

ArrayRef Array::replace_validity(std::optional<Bitmap> validity) const {
  // Checked before the virtual call, so a kind's with_validity_unchecked can store the bitmap
  // without testing it again.
  check_validity_len(validity, len());
  return with_validity_unchecked(std::move(validity));
}

void check_validity_len(const std::optional<Bitmap>& validity, size_t len) {
  VEXIL_ASSERT(!validity || validity->len() == len, "validity must be equal to the array's length");
}

void validity_slice_no_check(std::optional<Bitmap>& validity, size_t offset, size_t length) {
  if (!validity) return;
  // A bitmap left without unset bits is dropped, so later null tests take the short path. Bits
  // 1,0,1,1 narrowed to offset 2, length 2 become 1,1 and the validity goes absent; a window of
  // length 0 ends the same way.
  validity->slice_no_check(offset, length);
  // unset_bits() counts the narrowed window when the narrowing rule left the count unknown.
  if (validity->unset_bits() == 0) validity.reset();
}

std::pair<std::optional<Bitmap>, std::optional<Bitmap>> validity_split_in_two(
    const std::optional<Bitmap>& validity, size_t offset) {
  return optional_bitmap_split_in_two(validity, offset);
}

}  // namespace vexil::arrow
