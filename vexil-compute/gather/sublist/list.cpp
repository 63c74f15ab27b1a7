/// List element access through one gather of the child, and unit lists.
#include "vexil-compute/gather/sublist/list.h"

#include <limits>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

// The position of element k in a list of `len` elements, or none.
std::optional<int64_t> element_position(int64_t k, int64_t len) {
  // A position equal to the length is already outside. For a list of 3, k = 2 gives 2 and k = 3
  // gives none.
  if (k >= 0) return k < len ? std::optional(k) : std::nullopt;
  // Counts back from the end: for a list of 3, k = -3 gives 0 and k = -4 none. Negating k cannot
  // overflow because both callers reject the smallest 64-bit value first.
  return -k <= len ? std::optional(len + k) : std::nullopt;
}

}  // namespace

arrow::ArrayRef list_element_at(const arrow::LargeListArray& list, int64_t k) {
  VEXIL_ASSERT(k != std::numeric_limits<int64_t>::min(), "attempt to negate with overflow");
  const size_t n = list.len();
  // Child positions are row indices of the gather: the covered child range must fit them.
  VEXIL_ASSERT(static_cast<uint64_t>(list.offsets().last()) <= std::numeric_limits<uint32_t>::max(),
               "list child positions exceed the row index range");
  const bool nulls = list.null_count() > 0;
  const arrow::Bitmap* v = list.validity();
  // Exactly one index and one validity bit are pushed per list, so a capacity of n covers the
  // unchecked pushes below.
  arrow::Vec<uint32_t> idx = arrow::Vec<uint32_t>::with_capacity(n);
  arrow::BitmapBuilder valid = arrow::BitmapBuilder::with_capacity(n);
  const int64_t* off = list.offsets().data();
  for (size_t i = 0; i < n; ++i) {
    const int64_t len = off[i + 1] - off[i];
    std::optional<int64_t> p;
    // A null list may still span child elements, so its length alone does not decide. The validity
    // is read only when there are nulls.
    if (len > 0 && (!nulls || v->get_bit_unchecked(i))) p = element_position(k, len);
    // The 0 is a placeholder under an index marked null. With offsets [0, 3, 3, 5] and k = -1 the
    // indices are 2, null, 4.
    idx.push_back_unchecked(p ? static_cast<uint32_t>(off[i] + *p) : 0);
    valid.push_unchecked(p.has_value());
  }
  auto indices = arrow::PrimitiveArray<uint32_t>::new_unchecked(arrow::ArrowDataType::uint32(),
                                                                arrow::Buffer<uint32_t>(std::move(idx)),
                                                                std::move(valid).freeze());
  return gather_by_index(list.values(), indices);
}

// Uses the same position rule as `list_element_at`, but skips null lists and stops at the first
// valid list that lacks the element.
bool list_position_out_of_range(const arrow::LargeListArray& list, int64_t k) {
  VEXIL_ASSERT(k != std::numeric_limits<int64_t>::min(), "attempt to negate with overflow");
  const bool nulls = list.null_count() > 0;
  const arrow::Bitmap* v = list.validity();
  const int64_t* off = list.offsets().data();
  for (size_t i = 0; i < list.len(); ++i) {
    if (nulls && !v->get_bit_unchecked(i)) continue;
    if (!element_position(k, off[i + 1] - off[i])) return true;
  }
  return false;
}

arrow::LargeListArray wrap_as_unit_lists(arrow::ArrayRef array) {
  const size_t n = array->len();
  arrow::Vec<int64_t> offsets = arrow::Vec<int64_t>::with_capacity(n + 1);
  // Runs to n inclusive, since n lists need n + 1 offsets: 3 elements give [0, 1, 2, 3], an empty
  // array [0].
  for (size_t i = 0; i <= n; ++i) offsets.push_back_unchecked(static_cast<int64_t>(i));
  // The type must be taken before `array` is moved into the result.
  arrow::ArrowDataType dtype = arrow::large_list_dtype_of(array->dtype());
  return arrow::LargeListArray::new_checked(
      std::move(dtype), arrow::OffsetsBuffer<int64_t>::new_unchecked(arrow::Buffer<int64_t>(std::move(offsets))),
      std::move(array), std::nullopt);
}

}  // namespace vexil::compute
