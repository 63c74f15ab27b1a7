/// ListArray: checked construction, empty and all-null forms, and the Array operations.
#include "vexil-arrow/array/list/list.h"

#include "vexil-arrow/array/new.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Implements list arrays as offsets into one child array plus an optional validity, for 32-bit and
// 64-bit offsets. Checked construction goes through `try_new`, which compares the parts with each
// other and with the data type; `new_checked` turns its errors into panics, and the empty and
// all-null forms are built on that. Slicing and splitting work on offsets and validity only and
// leave the child whole. The offset width decides the accepted type: List for 32 bits, LargeList
// for 64.
template <OffsetType O>
Result<const Field*> list_child_field(const ArrowDataType& dtype) {
  const ArrowDataType& inner = dtype.strip_extension();
  if constexpr (sizeof(O) == 4) {
    // The returned pointer borrows from the data type, so it must not be used after that type is
    // gone.
    if (const auto* l = inner.get_if<adt::List>()) return &*l->field;
    return EngineError::make_static(ErrorKind::ComputeError, "ListArray<i32> expects DataType::List");
  } else {
    if (const auto* l = inner.get_if<adt::LargeList>()) return &*l->field;
    return EngineError::make_static(ErrorKind::ComputeError, "ListArray<i64> expects DataType::LargeList");
  }
}

template <OffsetType O>
ArrowDataType list_default_dtype(ArrowDataType child) {
  Field item(NameStr("item"), std::move(child), true);
  return sizeof(O) == 4 ? ArrowDataType::list(std::move(item)) : ArrowDataType::large_list(std::move(item));
}

template <OffsetType O>
Result<ListArray<O>> ListArray<O>::try_new(ArrowDataType dtype, OffsetsBuffer<O> offsets, ArrayRef values,
                                           std::optional<Bitmap> validity) {
  // All checks run before anything is moved into the array. This one ties the offsets to the
  // child's length, so that entries cannot reach past its values.
  VEXIL_TRY(offsets_within_values<O>(offsets.span(), values->len()));
  // Compares with the entry count, not the number of offsets: offsets 0, 2, 5 describe two entries
  // and need two validity bits.
  if (validity && validity->len() != offsets.len_proxy()) {
    return EngineError::make_static(ErrorKind::ComputeError, "validity mask length must match the number of values");
  }
  VEXIL_ASSIGN_OR_RETURN(const Field* child, list_child_field<O>(dtype));
  // The types must be equal, not merely of the same width; a child of another logical type is
  // refused.
  VEXIL_ENSURE(child->dtype == values->dtype(), ComputeError,
               "ListArray's child's DataType must match. However, the expected DataType is {} while it got {}.",
               child->dtype.debug(), values->dtype().debug());
  return ListArray(std::move(dtype), std::move(offsets), std::move(values), std::move(validity));
}

template <OffsetType O>
ListArray<O> ListArray<O>::new_checked(ArrowDataType dtype, OffsetsBuffer<O> offsets, ArrayRef values,
                                       std::optional<Bitmap> validity) {
  auto r = try_new(std::move(dtype), std::move(offsets), std::move(values), std::move(validity));
  if (!r) panic(r.error().display());
  return std::move(*r);
}

namespace {

template <OffsetType O>
const Field& child_field_or_panic(const ArrowDataType& dtype) {
  // The reference handed back points into `dtype`, so the caller must keep that alive while using
  // it.
  auto f = list_child_field<O>(dtype);
  if (!f) panic(f.error().display());
  return **f;
}

}  // namespace

template <OffsetType O>
ListArray<O> ListArray<O>::new_empty(ArrowDataType dtype) {
  // The child is made first, because the next statement moves `dtype` away.
  ArrayRef child = new_empty_array(child_field_or_panic<O>(dtype).dtype);
  return new_checked(std::move(dtype), OffsetsBuffer<O>(), std::move(child), std::nullopt);
}

template <OffsetType O>
ListArray<O> ListArray<O>::new_null(ArrowDataType dtype, size_t length) {
  ArrayRef child = new_empty_array(child_field_or_panic<O>(dtype).dtype);
  // A list needs one more offset than entries: length 3 gives four zeros, so each entry is empty
  // and the empty child suffices. Equal zeros are in order, which lets the offsets skip their own
  // check.
  return new_checked(std::move(dtype), OffsetsBuffer<O>::new_unchecked(Buffer<O>::zeroed(length + 1)),
                     std::move(child), bitmap_all_unset(length));
}

template <OffsetType O>
const Field& ListArray<O>::child_field() const {
  return child_field_or_panic<O>(dtype_);
}

template <OffsetType O>
void ListArray<O>::slice_no_check(size_t offset, size_t length) {
  validity_slice_no_check(validity_, offset, length);
  // The child is not cut, so after slicing the first offset may be above 0 and the child may hold
  // values outside the slice. Readers must go through the offsets.
  offsets_.slice_no_check(offset, length);
}

template <OffsetType O>
std::pair<ListArray<O>, ListArray<O>> ListArray<O>::split_in_two_typed(size_t offset) const {
  // Both halves keep offsets into the whole child, which is why each receives a clone of all of
  // `values_`. The private constructor skips the checks, so `offset` must not exceed the entry
  // count.
  auto [lo, ro] = offsets_.split_at(offset);
  auto [lv, rv] = validity_split_in_two(validity_, offset);
  return {ListArray(dtype_, std::move(lo), values_->boxed_clone(), std::move(lv)),
          ListArray(dtype_, std::move(ro), values_->boxed_clone(), std::move(rv))};
}

template <OffsetType O>
ArrayHalves ListArray<O>::split_in_two_no_check(size_t offset) const {
  auto [head, tail] = split_in_two_typed(offset);
  return {std::make_unique<ListArray>(std::move(head)), std::make_unique<ListArray>(std::move(tail))};
}

template <OffsetType O>
ArrayRef ListArray<O>::with_validity_unchecked(std::optional<Bitmap> validity) const {
  // Copies the array and swaps the validity without a length check; the caller must pass one bit
  // per entry or none.
  auto out = std::make_unique<ListArray>(*this);
  out->validity_ = std::move(validity);
  return out;
}

template <OffsetType O>
ListArray<O> ListArray<O>::with_validity(std::optional<Bitmap> validity) && {
  // Checks the length before replacing the validity, then moves the array out, so the object it
  // was called on is used up.
  check_validity_len(validity, len());
  validity_ = std::move(validity);
  return std::move(*this);
}

// The template bodies live in this file, so other files can link only to the widths instantiated
// here.
template class ListArray<int32_t>;
template class ListArray<int64_t>;
template Result<const Field*> list_child_field<int32_t>(const ArrowDataType&);
template Result<const Field*> list_child_field<int64_t>(const ArrowDataType&);
template ArrowDataType list_default_dtype<int32_t>(ArrowDataType);
template ArrowDataType list_default_dtype<int64_t>(ArrowDataType);

}  // namespace vexil::arrow
