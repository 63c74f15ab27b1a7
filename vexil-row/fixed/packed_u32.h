/// Row forms of category codes: the packed form (the validity bit and b code bits in 1 to 4 bytes) and the first
/// half of the lexical form (the code's lexical rank as a UInt32 fixed form).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-row/row.h"

namespace vexil::row {

/// Returns the code bits b of `num_known_categories` codes: 0 for none, else trailing_zeros(next power of two of
/// max(k - 1, 1)) + 1. Counts past 2^31 + 1 give 33.
uint32_t packed_u32_num_bits(uint32_t num_known_categories);

/// Returns the row width of the packed form of b bits: (b + 8) / 8 below 32 bits, else 5 (the UInt32 form,
/// which every code count up to 2^32 fits).
uint64_t packed_u32_width(uint32_t num_bits);

/// Writes the packed form of rows [0, min(len, cursors)) of UInt32 codes and advances the cursors. Codes must be
/// below 2^b (they are not masked). With b of 32 or more the UInt32 fixed form is written.
void encode_packed_u32(uint8_t* buf, const arrow::PrimitiveArray<uint32_t>& array, RowEncodeFlags flags,
                       std::span<uint64_t> cursors, uint32_t num_bits);

/// Decodes one packed column into UInt32 codes (validity only when a row is null) and advances the rows.
/// Panics on a row shorter than the width.
arrow::PrimitiveArray<uint32_t> decode_packed_u32(std::span<RowCursor> rows, RowEncodeFlags flags,
                                                  uint32_t num_bits);

/// Writes the rank half of the lexical form: the UInt32 fixed form of `lexical_sort_indices[code]`. A code at or
/// past the table's end panics "index out of bounds: the len is {} but the index is {}".
void encode_categorical_lexical(uint8_t* buf, const arrow::PrimitiveArray<uint32_t>& array,
                                const std::vector<uint32_t>& lexical_sort_indices, RowEncodeFlags flags,
                                std::span<uint64_t> cursors);

}  // namespace vexil::row
