/// The unordered form of byte strings and texts: 0xFF for a null; a length byte (below 254) or 0xFE and a 32-bit
/// little-endian length, then the bytes. Prefix-free and equality-preserving; its byte order means nothing.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/array/binview/binview.h"
#include "vexil-error/result.h"
#include "vexil-row/row.h"
#include "vexil-row/widths.h"

namespace vexil::row {

/// Returns the unordered width of a valid value of `len` bytes: len + 1 below 254 bytes, else len + 5.
constexpr uint64_t unordered_width(uint64_t len) { return len < 254 ? len + 1 : len + 5; }

/// Adds the unordered width of every row (1 for a null) to `widths`. A value of 2^32 bytes or more gives the
/// ComputeError "row encoding: a value of {} bytes cannot be encoded" before anything is added. `A` is any of
/// the six offset and view arrays of bytes and texts.
template <class A>
Status push_unordered_widths(RowWidths& widths, const A& array);

/// Writes the unordered form of rows [0, min(len, cursors)) and advances the cursors.
template <class A>
void encode_unordered_bytes(uint8_t* buf, const A& array, std::span<uint64_t> cursors);

/// Decodes one unordered column into a view array of kind `K` (BytesKind or TextKind; texts are not checked for
/// UTF-8) and advances the rows. Panics on a row that ends inside its value.
template <class K>
arrow::BinaryViewArrayGeneric<K> decode_unordered_bytes(std::span<RowCursor> rows);

/// Returns the bytes one unordered value occupies at the front of `bytes`. Panics when fewer are there.
uint64_t unordered_value_length(std::span<const uint8_t> bytes);

}  // namespace vexil::row
