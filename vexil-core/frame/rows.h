/// Row selection of a DataFrame: slicing, head, splitting, gathers by row positions, mask filters and per-column
/// maps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"

namespace vexil {

/// The normalised row range [start, stop) of a signed offset and a length over `n` rows: a negative offset
/// counts from the end; the stop saturates; both are clamped to [0, n].
struct RowRange {
  size_t start;
  size_t stop;
  size_t len() const { return stop - start; }
};
RowRange normalize_slice(int64_t offset, uint64_t length, size_t n);

/// Returns rows [offset, offset + length) of every column (negative offsets count from the end).
DataFrame frame_slice(const DataFrame& frame, int64_t offset, uint64_t length);
/// Returns the first n rows (10 when absent).
DataFrame frame_head(const DataFrame& frame, std::optional<uint64_t> n = std::nullopt);
/// Returns the rows before and from `offset` (negative counts from the end).
std::pair<DataFrame, DataFrame> frame_split_at(const DataFrame& frame, int64_t offset);

/// Gathers the rows at `positions` (all below the height: not checked), with the positions' known order; one
/// pool task per column when `parallel`.
DataFrame frame_gather_rows(const DataFrame& frame, std::span<const uint32_t> positions, bool parallel,
                            Sortedness sortedness);
inline DataFrame frame_gather_rows_unflagged(const DataFrame& frame, std::span<const uint32_t> positions,
                                             bool parallel) {
  return frame_gather_rows(frame, positions, parallel, Sortedness::Not);
}
/// Gathers by a borrowed slice, one pool task per column.
DataFrame frame_gather_rows_parallel(const DataFrame& frame, std::span<const uint32_t> positions);
/// Gathers by a UInt32 index column (nulls give null rows); positions are not checked.
DataFrame frame_gather_by_index_column(const DataFrame& frame, const IdxColumn& index, bool parallel);
/// `frame_gather_by_index_column` that looks at the stop flag between columns and between blocks of
/// rows, on one thread as on the pool (the columns' chunks then follow the blocks); fails with the
/// interrupted error once the call is asked to stop.
Result<DataFrame> frame_gather_by_index_column_until_stopped(const DataFrame& frame, const IdxColumn& index,
                                                             bool parallel);
inline DataFrame frame_gather_by_index_column_parallel(const DataFrame& frame, const IdxColumn& index) {
  return frame_gather_by_index_column(frame, index, true);
}

/// Keeps the rows where `mask` is true and valid (a one-row mask applies to every row). A mask whose length is
/// neither 1 nor the height fails with ShapeMismatch, also for a frame without columns.
Result<DataFrame> frame_filter(const DataFrame& frame, const BooleanColumn& mask);

/// Keeps the rows `frame_filter` keeps, filtering the columns one after the other on the calling
/// thread; the first column's error is returned. A frame without columns counts the mask's true
/// values (times the height for a one-row mask).
Result<DataFrame> frame_filter_sequential(const DataFrame& frame, const BooleanColumn& mask);

/// Applies `f` to every column, one pool task per column; results in column order.
std::vector<Column> frame_map_columns_parallel(const DataFrame& frame,
                                               const std::function<Column(const Column&)>& f);
/// Applies `f` to every column in order on the calling thread.
std::vector<Column> frame_map_columns(const DataFrame& frame, const std::function<Column(const Column&)>& f);
/// Returns `column_slice` of every column.
std::vector<Column> sliced_columns(std::span<const Column> columns, int64_t offset, uint64_t length);
/// Returns `column_clear` of every column.
std::vector<Column> cleared_columns(std::span<const Column> columns);

}  // namespace vexil
