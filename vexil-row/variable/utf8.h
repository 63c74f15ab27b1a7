/// The ordered text form: every UTF-8 byte plus 2, then the terminator 0x01 (all XOR 0xFF when descending).
/// UTF-8 never holds 0xFE or 0xFF, so no data byte wraps or equals the terminator.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-row/row.h"
#include "vexil-row/widths.h"

namespace vexil::row {

/// Adds the ordered text width of every row (length + 1; 1 for a null) to `widths`. `A` is Utf8Array<int32_t>,
/// Utf8Array<int64_t> or Utf8ViewArray.
template <class A>
void push_ordered_text_widths(RowWidths& widths, const A& array);

/// Writes the ordered text form of rows [0, min(len, cursors)) and advances the cursors.
template <class A>
void encode_ordered_text(uint8_t* buf, const A& array, RowEncodeFlags flags, std::span<uint64_t> cursors);

/// Decodes one ordered text column into a Utf8ViewArray and advances the rows. Panics on a row without a
/// terminator.
arrow::Utf8ViewArray decode_ordered_text(std::span<RowCursor> rows, RowEncodeFlags flags);

/// Returns the bytes one ordered text value occupies at the front of `bytes`: 1 for a null or the empty text,
/// else up to and including the terminator. Panics when there is no terminator.
uint64_t ordered_text_encoded_len(std::span<const uint8_t> bytes, RowEncodeFlags flags);

}  // namespace vexil::row
