/// Explode of List columns by their offsets: every list element becomes a row, an empty list one null row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/offset/offsets.h"
#include "vexil-arrow/vec/vec.h"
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

/// The gather of a List explode: absolute positions into the child (a null position for every empty list,
/// its value 0 a placeholder never read) and the list offsets rebased to start at 0.
struct ExplodeGatherPlan {
  arrow::Vec<uint32_t> positions;
  std::optional<arrow::BitmapBuilder> validity;
  arrow::Vec<int64_t> offsets;
  int64_t running = 0;
  int64_t previous = 0;

  /// Starts a plan for lists whose first offset is `first`.
  explicit ExplodeGatherPlan(int64_t first, size_t lists, size_t values);
  /// Appends one null position (validity created at the first one, earlier positions valid).
  void push_null();
  /// Appends positions [start, end).
  void push_run(int64_t start, int64_t end);
};

/// Appends to `plan` the lists ending at each of `ends` (the list offsets after the first), none of them null.
void explode_gather_plan(std::span<const int64_t> ends, ExplodeGatherPlan& plan);

/// Explodes any List column: one row per list element, one null row per null or empty list, the values in
/// the inner DataType and named like the column. Returns them with offsets mapping the list rows to the
/// values: the list array's own offsets when the column is flagged can_fast_explode or has no null list
/// and a primitive inner type; otherwise offsets from 0 that count only real elements.
std::pair<Series, arrow::OffsetsBuffer<int64_t>> explode_and_offsets(const ChunkedColumn<ListType>& column);
/// As `explode_and_offsets`, without the offsets.
Series explode_list_column(const ChunkedColumn<ListType>& column);

}  // namespace vexil
