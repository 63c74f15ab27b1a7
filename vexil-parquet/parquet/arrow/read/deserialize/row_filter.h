/// The row selection handed to every column decoder, and its split at page boundaries.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::parquet {

/// Rows [start, end) of a column chunk, counted from its first row.
struct RowRange {
  uint64_t start = 0;
  uint64_t end = 0;
  bool operator==(const RowRange&) const = default;
};

/// One bit per row of the span it covers; a set bit keeps the row. The bitmap's cached unset
/// count is shared (and filled) by every decoder that holds a copy.
struct RowMask {
  arrow::Bitmap mask;
};

/// Which rows of a column chunk a decoder produces; an absent filter keeps every row.
using RowFilter = std::variant<RowRange, RowMask>;

/// Splits `filter` at `offset` rows of the span it covers: head keeps the rows before the offset,
/// tail the rest, its positions counted from the offset. A mask must hold at least `offset` bits.
std::pair<std::optional<RowFilter>, std::optional<RowFilter>> split_row_filter(
    const std::optional<RowFilter>& filter, uint64_t offset);

/// Returns the number of rows `filter` keeps (0 for a range whose end is below its start).
uint64_t row_filter_count(const RowFilter& filter);

/// Returns `limit` without a filter, else the smaller of `limit` and the filter's count.
uint64_t row_filter_count_capped(const std::optional<RowFilter>& filter, uint64_t limit);

}  // namespace vexil::parquet
