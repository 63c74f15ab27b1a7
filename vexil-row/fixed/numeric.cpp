/// Boolean row forms: one code byte per row.
#include "vexil-row/fixed/numeric.h"

namespace vexil::row {

// Turns booleans into one order-preserving byte per row and back. The four value codes lie
// strictly between 0x00 and 0xFF, so either null sentinel sorts outside them and no value is taken
// for a null. Descending uses the complements, 0xFD for false and 0xFC for true, which reverses
// the order. Encoding and decoding both advance one byte per row.
void encode_bool(uint8_t* buf, const arrow::BooleanArray& array, RowEncodeFlags flags, std::span<uint64_t> cursors) {
  const uint8_t false_code = flags.descending() ? 0xFD : 0x02;
  const uint8_t true_code = flags.descending() ? 0xFC : 0x03;
  const uint8_t sentinel = flags.null_sentinel();
  const size_t n = std::min<size_t>(array.len(), cursors.size());
  const arrow::Bitmap& values = array.values();
  const uint8_t* value_bits = values.storage_bytes().data();
  const uint64_t value_off = values.offset();
  const arrow::Bitmap* validity = array.null_count() == 0 ? nullptr : array.validity();
  for (size_t i = 0; i < n; ++i) {
    uint8_t code = arrow::get_bit_unchecked(value_bits, value_off + i) ? true_code : false_code;
    if (validity != nullptr && !validity->get_bit_unchecked(i)) code = sentinel;
    buf[cursors[i]] = code;
    cursors[i] += 1;
  }
}

arrow::BooleanArray decode_bool(std::span<RowCursor> rows, RowEncodeFlags flags) {
  const uint8_t true_code = flags.descending() ? 0xFC : 0x03;
  const uint8_t sentinel = flags.null_sentinel();
  const size_t n = rows.size();
  auto values = arrow::BitmapBuilder::with_capacity(n);
  detail::LazyValidity validity(n);
  for (size_t i = 0; i < n; ++i) {
    RowCursor& row = rows[i];
    require_bytes(row, 1);
    const uint8_t b = row.data[0];
    // A null row's sentinel also differs from the true code and leaves a false bit; only the
    // validity tells it from a real false.
    values.push_unchecked(b == true_code);
    validity.push(i, b != sentinel);
    row.advance(1);
  }
  return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(), std::move(values).freeze(),
                                            std::move(validity).finish());
}

}  // namespace vexil::row
