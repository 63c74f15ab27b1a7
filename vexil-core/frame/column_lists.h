/// One-pass routines over a frame's column list: names, non-Null columns, chunk validities, empty columns of
/// an Arrow schema, the name index, and the frames of a chunk-aligned frame's chunk positions.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-core/frame/frame.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil {

// Each routine visits the columns in order on the calling thread and returns a new list in that order; none
// changes its input.

/// Returns the names of `columns` (borrowed from the columns).
inline std::vector<std::string_view> column_name_refs(std::span<const Column> columns) {
  return collect_column_names(columns);
}
/// Returns copies of the names of `columns`.
std::vector<NameStr> column_names_owned(std::span<const Column> columns);
/// Returns copies of the columns whose DataType is not Null.
std::vector<Column> non_null_columns(std::span<const Column> columns);
/// Returns one validity per chunk of every column after rechunking it (absent: the chunk has no validity);
/// a Series column contributes one entry. Compact columns are read through their full Series.
std::vector<std::optional<arrow::Bitmap>> column_chunk_validities(std::span<const Column> columns);
/// Returns one column without rows per Arrow field (see `frame_empty_from_arrow_fields`).
Result<std::vector<Column>> empty_columns_from_arrow_schema(std::span<const arrow::Field> fields);

/// The name-to-position index of a frame's columns; the names borrow from the frame.
using FrameNameIndex = absl::flat_hash_map<std::string_view, size_t, SeededHash>;
/// Builds the index of `frame`'s column names; when a name repeats, its last column's position wins.
FrameNameIndex frame_name_index(const DataFrame& frame);

/// Returns one frame per chunk position of a chunk-aligned `frame`: each column cut to its chunk i (name,
/// DataType and sortedness kept). Frames without rows are left out; a frame without columns gives none.
std::vector<DataFrame> frames_from_chunk_batches(const DataFrame& frame);

}  // namespace vexil
