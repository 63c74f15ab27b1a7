/// The ordered block form of byte strings: 0x02, then 32-byte blocks each followed by a marker (0xFF: more
/// follow; else the byte count of the last block); 0x01 for the empty value; all inverted when descending.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-row/row.h"
#include "vexil-row/widths.h"

namespace vexil::row {

/// Returns the ordered block width of a valid value of `len` bytes: 1 + 33 × ceil(len / 32) (1 when empty).
constexpr uint64_t ordered_binary_width(uint64_t len) { return 1 + 33 * ((len + 31) / 32); }

/// Adds the ordered block width of every row (1 for a null) to `widths`. `A` is BinaryArray<int32_t>,
/// BinaryArray<int64_t> or BinaryViewArray.
template <class A>
void push_ordered_binary_widths(RowWidths& widths, const A& array);

/// Writes the ordered block form of rows [0, min(len, cursors)) and advances the cursors.
template <class A>
void encode_ordered_binary(uint8_t* buf, const A& array, RowEncodeFlags flags, std::span<uint64_t> cursors);

/// Decodes one ordered block column into a BinaryViewArray and advances the rows. Panics on a row that ends
/// inside its value or whose last marker is not a count of 1 to 32.
arrow::BinaryViewArray decode_ordered_binary(std::span<RowCursor> rows, RowEncodeFlags flags);

/// Returns the bytes one ordered block value occupies at the front of `bytes`. Panics when they end inside it.
uint64_t ordered_binary_encoded_len(std::span<const uint8_t> bytes, RowEncodeFlags flags);

}  // namespace vexil::row
