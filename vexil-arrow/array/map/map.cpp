/// MapArray: checked construction, empty and all-null forms, and the Array operations.
#include "vexil-arrow/array/map/map.h"

#include "vexil-arrow/array/new.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

// Validates and assembles map arrays, whose offsets select runs of entries in one struct child.
// Checked construction goes through try_new, with new_checked turning its error into a panic.
// Splitting, narrowing and replacing the validity skip those checks and work on the members
// directly, so their callers must pass offsets and lengths that already fit.
Result<const Field*> map_entry_field(const ArrowDataType& dtype) {
  if (const auto* m = dtype.strip_extension().get_if<adt::Map>()) return &*m->field;
  return EngineError::make_static(ErrorKind::ComputeError, "The dtype's logical type must be DataType::Map");
}

Result<MapArray> MapArray::try_new(ArrowDataType dtype, OffsetsBuffer<int32_t> offsets, ArrayRef field,
                                   std::optional<Bitmap> validity) {
  VEXIL_TRY(offsets_within_values<int32_t>(offsets.span(), field->len()));
  // The entry pointer refers to memory inside dtype, so dtype must not be moved before the last
  // check that reads it.
  VEXIL_ASSIGN_OR_RETURN(const Field* entry, map_entry_field(dtype));
  const auto* entry_struct = entry->dtype.get_if<adt::Struct>();
  VEXIL_ENSURE(entry_struct != nullptr, ComputeError, "MapArray expects `DataType::Struct` as its inner logical type");
  VEXIL_ENSURE(entry_struct->fields.size() == 2, ComputeError,
               "MapArray's inner `Struct` must have 2 fields (keys and maps)");
  VEXIL_ENSURE(field->dtype() == entry->dtype, ComputeError,
               "MapArray expects `field.dtype` to match its inner DataType");
  // The validity has one bit per map, not per offset: offsets [0, 2, 5] describe two maps and need
  // a two-bit mask.
  if (validity && validity->len() != offsets.len_proxy()) {
    return EngineError::make_static(ErrorKind::ComputeError, "validity mask length must match the number of values");
  }
  return MapArray(std::move(dtype), std::move(offsets), std::move(field), std::move(validity));
}

MapArray MapArray::new_checked(ArrowDataType dtype, OffsetsBuffer<int32_t> offsets, ArrayRef field,
                               std::optional<Bitmap> validity) {
  auto r = try_new(std::move(dtype), std::move(offsets), std::move(field), std::move(validity));
  if (!r) panic(r.error().display());
  return std::move(*r);
}

namespace {

// The returned reference points into the caller's dtype, so copy what is needed from it before
// moving that dtype away.
const Field& entry_or_panic(const ArrowDataType& dtype) {
  auto r = map_entry_field(dtype);
  if (!r) panic(r.error().display());
  return **r;
}

}  // namespace

MapArray MapArray::new_empty(ArrowDataType dtype) {
  ArrayRef entries = new_empty_array(entry_or_panic(dtype).dtype);
  return new_checked(std::move(dtype), OffsetsBuffer<int32_t>(), std::move(entries), std::nullopt);
}

MapArray MapArray::new_null(ArrowDataType dtype, size_t length) {
  ArrayRef entries = new_empty_array(entry_or_panic(dtype).dtype);
  return new_checked(std::move(dtype), OffsetsBuffer<int32_t>::new_unchecked(Buffer<int32_t>::zeroed(length + 1)),
                     std::move(entries), bitmap_all_unset(length));
}

ArrayHalves MapArray::split_in_two_no_check(size_t offset) const {
  // Both halves keep the boundary offset: [0, 2, 5, 6] split at 1 gives [0, 2] and [2, 5, 6]. The
  // tail still counts from the start of the entries, which is why each half gets a clone of the
  // whole child instead of a cut one.
  auto [lo, ro] = offsets_.split_at(offset);
  auto [lv, rv] = validity_split_in_two(validity_, offset);
  auto head = std::unique_ptr<MapArray>(new MapArray(dtype_, std::move(lo), field_->boxed_clone(), std::move(lv)));
  auto tail = std::unique_ptr<MapArray>(new MapArray(dtype_, std::move(ro), field_->boxed_clone(), std::move(rv)));
  return {std::move(head), std::move(tail)};
}

void MapArray::slice_no_check(size_t offset, size_t length) {
  // Validity and offsets must be narrowed by the same element range, or null bits would no longer
  // line up with their maps.
  validity_slice_no_check(validity_, offset, length);
  offsets_.slice_no_check(offset, length);
}

ArrayRef MapArray::with_validity_unchecked(std::optional<Bitmap> validity) const {
  // The copy has its own entries object, so this array stays unchanged; the new validity's length
  // is not compared here.
  auto out = std::make_unique<MapArray>(*this);
  out->validity_ = std::move(validity);
  return out;
}

}  // namespace vexil::arrow
