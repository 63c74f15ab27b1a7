/// Boolean gather by the four null layouts of source and indices.
#include "vexil-compute/gather/boolean.h"

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-compute/gather/bitmap.h"

namespace vexil::compute {

// Splits the work by which side holds nulls, so the bit-packing bitmap gathers handle three of the
// cases and only the last one needs a row-by-row loop. Each path produces a value bitmap and,
// where nulls exist, a validity bitmap of the same length, then joins them under the source's data
// type. Indices are not bounds-checked on any path.
arrow::BooleanArray gather_boolean(const arrow::BooleanArray& source, const arrow::PrimitiveArray<uint32_t>& indices) {
  const bool index_nulls = indices.null_count() > 0;
  const bool source_nulls = source.null_count() > 0;
  if (!source_nulls && !index_nulls) {
    return arrow::BooleanArray::new_unchecked(source.dtype(), bitmap_gather(source.values(), indices.values_span()),
                                              std::nullopt);
  }
  if (!source_nulls) {
    // The nullable gather writes a 0 value at null slots without reading the stored position,
    // which may be out of range there.
    return arrow::BooleanArray::new_unchecked(source.dtype(), bitmap_gather_nullable(source.values(), indices),
                                              indices.optional_validity());
  }
  if (!index_nulls) {
    // Both bitmaps are gathered with the same positions. A null source row keeps its stored value
    // bit behind the null.
    return arrow::BooleanArray::new_unchecked(source.dtype(), bitmap_gather(source.values(), indices.values_span()),
                                              bitmap_gather(*source.validity(), indices.values_span()));
  }
  // Both sides hold nulls: one pass reads each named row's value and validity bit together.
  const size_t n = indices.len();
  const uint32_t* idx = indices.values().data();
  const arrow::Bitmap& iv = *indices.validity();
  const uint8_t* ib = iv.storage_bytes().data();
  const uint64_t io = iv.offset();
  const arrow::Bitmap& sv = *source.validity();
  const uint8_t* sb = sv.storage_bytes().data();
  const uint64_t so = sv.offset();
  const uint8_t* vb = source.values().storage_bytes().data();
  const uint64_t vo = source.values().offset();
  arrow::BitmapBuilder validity = arrow::BitmapBuilder::with_capacity(n);
  arrow::BitmapBuilder values = arrow::BitmapBuilder::with_capacity(n);
  for (size_t i = 0; i < n; ++i) {
    // The index's own validity is tested first, because idx[i] may name no row when the slot is
    // null. Both builders get a bit in either branch, which keeps them aligned.
    if (!arrow::get_bit_unchecked(ib, io + i)) {
      validity.push_unchecked(false);
      values.push_unchecked(false);
    } else {
      validity.push_unchecked(arrow::get_bit_unchecked(sb, so + idx[i]));
      values.push_unchecked(arrow::get_bit_unchecked(vb, vo + idx[i]));
    }
  }
  return arrow::BooleanArray::new_unchecked(source.dtype(), std::move(values).freeze(),
                                            std::move(validity).into_validity());
}

}  // namespace vexil::compute
