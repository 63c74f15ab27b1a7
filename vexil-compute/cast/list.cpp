// The conversions between list kinds, the wrapping of values into one-element lists, and the struct child casts.
#include <limits>
#include <vector>

#include "vexil-arrow/array/fixed_size_list/fixed_size_list.h"
#include "vexil-arrow/array/list/list.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-arrow/array/struct_/struct_.h"
#include "vexil-compute/cast/cast.h"
#include "vexil-compute/cast/checks.h"
#include "vexil-compute/cast/conversions.h"
#include "vexil-compute/gather/gather.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::Bitmap;
using arrow::FixedSizeListArray;
using arrow::LargeListArray;
using arrow::ListArray;
using arrow::OffsetsBuffer;

namespace {

EngineError overflow() { return EngineError::compute("overflow"); }

// Entry i = i * step for i = 0..n; List offsets that cannot hold n * step fail with "overflow".
template <arrow::OffsetType O>
Result<OffsetsBuffer<O>> fixed_list_offsets(size_t n, size_t step) {
  // Dividing the limit instead of multiplying n * step keeps the test itself from overflowing. For
  // int32_t and step 1000 the quotient is 2147483, so 2147483 rows pass and 2147484 fail. A step
  // of 0 skips the division, and all offsets are then 0.
  if (step != 0 && n > static_cast<size_t>(std::numeric_limits<O>::max()) / step) return overflow();
  // The pushes below do no capacity check, so room for all n + 1 entries has to be reserved here.
  arrow::Vec<O> out = arrow::Vec<O>::with_capacity(n + 1);
  // Inclusive bound: n lists need n + 1 offsets. For n = 3 and step = 2 the entries are 0, 2, 4,
  // 6.
  for (size_t i = 0; i <= n; ++i) out.push_back_unchecked(static_cast<O>(i * step));
  // Unchecked is enough, because the entries start at 0 and never decrease.
  return OffsetsBuffer<O>::new_unchecked(arrow::Buffer<O>(std::move(out)));
}

// Builds and boxes the list for either offset width. dtype must be the list type that goes with O.
template <arrow::OffsetType O>
ArrayRef boxed_list(ArrowDataType dtype, OffsetsBuffer<O> offsets, ArrayRef values, std::optional<Bitmap> validity) {
  return std::make_unique<ListArray<O>>(
      ListArray<O>::new_checked(std::move(dtype), std::move(offsets), std::move(values), std::move(validity)));
}

// Casts the child and then computes offsets, since a fixed-size list stores none. Row i covers
// size values from i * size, and null rows keep their full span, so the validity carries over
// unchanged.
template <arrow::OffsetType O>
Result<ArrayRef> fixed_size_list_into(const Array& source, const ArrowDataType& to, bool overflow_wraps,
                                      bool lenient_parse) {
  const auto& fsl = cast_downcast<FixedSizeListArray>(source);
  // The child type is looked up for offset width O, so `to` must be List for int32_t and LargeList
  // for int64_t.
  const arrow::Field* child = cast_unwrap(arrow::list_child_field<O>(to));
  // The values under null rows are cast with the others and kept.
  VEXIL_ASSIGN_OR_RETURN(ArrayRef values, cast_array(fsl.values(), child->dtype, overflow_wraps, lenient_parse));
  // An array too long for 32-bit offsets fails here, after the child has been cast, so an error
  // from the child cast comes first.
  VEXIL_ASSIGN_OR_RETURN(OffsetsBuffer<O> offsets, fixed_list_offsets<O>(fsl.len(), fsl.size()));
  return boxed_list<O>(to, std::move(offsets), std::move(values), fsl.optional_validity());
}

// Shared by the row length checks and by the failed construction at the end of
// large_list_into_fixed_size_list, so both report the same text.
EngineError width_error(size_t width) {
  return EngineError::compute("not all elements have the specified width {}", width);
}

}  // namespace

// Puts value i into list i by way of offsets 0, 1, 2, up to n. The lists get no validity of their
// own: a null value becomes a valid list that holds one null.
Result<ArrayRef> wrap_in_single_element_lists(ArrayRef values, const ArrowDataType& to) {
  const size_t n = values->len();
  if (to.is(arrow::ArrowTypeTag::List)) {
    VEXIL_ASSIGN_OR_RETURN(OffsetsBuffer<int32_t> offsets, fixed_list_offsets<int32_t>(n, 1));
    return boxed_list<int32_t>(to, std::move(offsets), std::move(values), std::nullopt);
  }
  // Whatever is not List is built with 64-bit offsets, so callers must pass List or LargeList.
  VEXIL_ASSIGN_OR_RETURN(OffsetsBuffer<int64_t> offsets, fixed_list_offsets<int64_t>(n, 1));
  return boxed_list<int64_t>(to, std::move(offsets), std::move(values), std::nullopt);
}

// The two offset-width conversions share the child (neither sliced nor cast) and the validity.
Result<ArrayRef> list_into_large_list(const Array& list, const ArrowDataType& to) {
  const auto& source = cast_downcast<ListArray<int32_t>>(list);
  // Widening offsets cannot fail. As the child is reused with its old type, `to` must name that
  // same child type.
  return boxed_list<int64_t>(to, arrow::offsets_widen(source.offsets()), source.values().clone_array(),
                             source.optional_validity());
}

Result<ArrayRef> large_list_into_list(const Array& large_list, const ArrowDataType& to) {
  const auto& source = cast_downcast<LargeListArray>(large_list);
  // Narrowing can fail, unlike widening, so the error is returned before the child is cloned.
  VEXIL_ASSIGN_OR_RETURN(OffsetsBuffer<int32_t> offsets, arrow::offsets_narrow(source.offsets()));
  return boxed_list<int32_t>(to, std::move(offsets), source.values().clone_array(), source.optional_validity());
}

// The whole child is cast, values under null rows and outside a slice's window included; offsets are shared.
Result<ArrayRef> large_list_into_large_list(const Array& large_list, const ArrowDataType& to, bool overflow_wraps,
                                            bool lenient_parse) {
  const auto& source = cast_downcast<LargeListArray>(large_list);
  const arrow::Field* child = cast_unwrap(arrow::list_child_field<int64_t>(to));
  // The offsets are reused as they are, so they fit the new child only because the cast keeps each
  // value at its position.
  VEXIL_ASSIGN_OR_RETURN(ArrayRef values, cast_array(source.values(), child->dtype, overflow_wraps, lenient_parse));
  return boxed_list<int64_t>(to, source.offsets(), std::move(values), source.optional_validity());
}

Result<ArrayRef> fixed_size_list_into_list(const Array& fixed_size_list, const ArrowDataType& to, bool overflow_wraps,
                                           bool lenient_parse) {
  return fixed_size_list_into<int32_t>(fixed_size_list, to, overflow_wraps, lenient_parse);
}

Result<ArrayRef> fixed_size_list_into_large_list(const Array& fixed_size_list, const ArrowDataType& to,
                                                 bool overflow_wraps, bool lenient_parse) {
  return fixed_size_list_into<int64_t>(fixed_size_list, to, overflow_wraps, lenient_parse);
}

// Checks row lengths, brings the values into a dense run of n * width, and casts that run. Rows
// are checked before values are picked, so a wrong width is reported ahead of a cast error.
Result<ArrayRef> large_list_into_fixed_size_list(const Array& large_list, const arrow::Field& child, size_t width,
                                                 bool overflow_wraps, bool lenient_parse) {
  const auto& source = cast_downcast<LargeListArray>(large_list);
  const size_t n = source.len();
  const int64_t* off = source.offsets().data();
  const auto w = static_cast<int64_t>(width);
  ArrayRef picked;
  // Without nulls the rows already lie back to back, so one slice replaces the gather.
  if (source.null_count() == 0) {
    // Every row on the grid offsets[0] + i * width: the child window is taken as it is.
    for (size_t i = 0; i < n; ++i) {
      if (off[i + 1] - off[i] != w) return width_error(width);
    }
    // The first offset need not be 0. Offsets 4, 6, 8 with width 2 take 4 values from position 4.
    // With no rows the length is 0.
    picked = source.values().slice_copy(static_cast<size_t>(off[0]), static_cast<size_t>(off[n] - off[0]));
  } else {
    // Null rows may have any length: gather the valid rows' values and width nulls for each null row.
    const Bitmap& validity = *source.validity();
    // Null rows are exempt from the width check. Valid ones must pass it before the indices are
    // built, since those step through width values from each row's start.
    for (size_t i = 0; i < n; ++i) {
      if (validity.get_bit_unchecked(i) && off[i + 1] - off[i] != w) return width_error(width);
    }
    // Positions in the child are gathered as uint32_t, so a longer child could not be addressed
    // without truncating the index.
    if (source.values().len() > std::numeric_limits<uint32_t>::max()) return overflow();
    arrow::PrimitiveArrayBuilder<uint32_t> indices = arrow::PrimitiveArrayBuilder<uint32_t>::with_capacity(
        n * width, ArrowDataType::uint32());
    for (size_t i = 0; i < n; ++i) {
      if (!validity.get_bit_unchecked(i)) {
        // Null indices fill the slots of a null row, whatever its own length. Offsets 0, 2, 5, 7
        // with width 2 and row 1 null give 0, 1, null, null, 5, 6.
        for (size_t k = 0; k < width; ++k) indices.push_null();
      } else {
        for (size_t k = 0; k < width; ++k) indices.push_value(static_cast<uint32_t>(off[i] + static_cast<int64_t>(k)));
      }
    }
    picked = gather_by_index(source.values(), std::move(indices).freeze());
  }
  // The cast sees the picked values only, so those outside the window or under null rows are left
  // out, unlike in the list to list casts.
  VEXIL_ASSIGN_OR_RETURN(ArrayRef values, cast_array(*picked, child.dtype, overflow_wraps, lenient_parse));
  // The row count is passed in because a width of 0 leaves no values to derive it from.
  auto result = FixedSizeListArray::try_new(ArrowDataType::fixed_size_list(child, width), n, std::move(values),
                                            source.optional_validity());
  // A construction failure is reported as a width error, and its own message is dropped.
  if (!result) return width_error(width);
  return std::make_unique<FixedSizeListArray>(std::move(result).value());
}

// Children by position, stopping at the first error; the struct keeps its length and validity.
Result<ArrayRef> cast_struct_children(const Array& struct_array, const ArrowDataType& to, bool overflow_wraps,
                                      bool lenient_parse) {
  const auto& source = cast_downcast<arrow::StructArray>(struct_array);
  const std::vector<arrow::Field>& fields = to.fields();
  std::vector<ArrayRef> children;
  children.reserve(fields.size());
  for (size_t k = 0; k < fields.size(); ++k) {
    // Pairs child k with target field k by position and not by name; the names of the result come
    // from `to`. The source needs at least as many children as `to` has fields.
    VEXIL_ASSIGN_OR_RETURN(ArrayRef child, cast_array(source.child(k), fields[k].dtype, overflow_wraps, lenient_parse));
    children.push_back(std::move(child));
  }
  // The length is given explicitly, as a struct without fields has no child to take it from.
  return std::make_unique<arrow::StructArray>(
      arrow::StructArray::new_checked(to, source.len(), std::move(children), source.optional_validity()));
}

}  // namespace vexil::compute
