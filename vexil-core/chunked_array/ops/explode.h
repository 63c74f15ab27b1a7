/// Explode of List columns by their offsets: every list element becomes a row, an empty list one null row.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vexil-arrow/offset/offsets.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Returns the offsets of the column's lists, the column rechunked to one chunk (shared storage). A column
/// without chunks is a broken invariant (panic).
arrow::OffsetsBuffer<int64_t> list_offsets(const ChunkedColumn<ListType>& column);

/// Returns n row numbers: each list's row once per element, or once when it is empty; padded with the number
/// of rows walked and cut to n.
std::vector<uint32_t> offsets_to_row_indices(std::span<const int64_t> offsets, size_t n);

/// Explodes `column` (one chunk, no null list) whose inner physical type is Boolean, an integer, a float or
/// Null: runs of values are copied whole and every empty list gives one null row. Returns the values, in the
/// list's inner logical type and named like the column, and the list array's offsets unchanged. Any other
/// inner type panics "not implemented for dtype {}".
std::pair<Series, arrow::OffsetsBuffer<int64_t>> chunked_explode(const ChunkedColumn<ListType>& column);

}  // namespace vexil
