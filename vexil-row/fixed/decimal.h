/// The compact row form of decimal columns: the validity bit and the V + 1 value bits of a precision p
/// (V = ceil(p × 3.321928) in single precision) in the fewest whole bytes, big-endian.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-row/row.h"

namespace vexil::row {

/// Returns V, the value bits of precision `precision`; panics "assertion failed: precision <= 38" above 38.
uint32_t decimal_value_bits(uint32_t precision);

/// Returns the row width of a decimal of `precision` (17, the Int128 form, for 38); same panic.
uint64_t decimal_encoded_len(uint32_t precision);

/// Writes the compact form of rows [0, min(len, cursors)) of an Int128 column and advances the cursors. Values
/// with more digits than `precision` are written wrapped to their low V + 1 bits. Precision 38 writes the Int128
/// form.
void encode_decimal(uint8_t* buf, const arrow::PrimitiveArray<__int128>& array, RowEncodeFlags flags,
                    std::span<uint64_t> cursors, uint32_t precision);

/// Decodes one compact decimal column into Int128 values (validity only when a row is null) and advances the
/// rows. Panics on a row shorter than the width.
arrow::PrimitiveArray<__int128> decode_decimal(std::span<RowCursor> rows, RowEncodeFlags flags, uint32_t precision);

}  // namespace vexil::row
