/// Column edits of a DataFrame: add or replace by name or position, add a batch guided by an output
/// schema, rename, drop, and the row-index column.
#pragma once

#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"

namespace vexil {

/// Adds `column`, or replaces the column of its name. A length-1 column is repeated to a height
/// above 1 and cleared for height 0; any other length must be the height (or the frame has no
/// columns), else ShapeMismatch "unable to add a column of length {} to a DataFrame of height {}"
/// and the frame is unchanged.
Status frame_with_column(DataFrame& frame, Column column);
/// Adds or replaces by name without the length rules (a replacement still checks its length).
Status frame_with_column_inner(DataFrame& frame, Column column);
/// Adds `columns` in order where `schema` (the frame's columns after the batch) places them; a
/// later column the schema lacks goes through `frame_with_column`. The first error stops the batch
/// (columns added stay).
Status frame_add_columns_with_schema(DataFrame& frame, std::vector<Column> columns,
                                     const Schema& schema);
/// One column of that batch: replaced at its schema position when the frame's column there has its
/// name, appended when the position is the width or the name is absent, else added by name.
Status frame_add_column_by_schema(DataFrame& frame, Column column, const Schema& schema);
/// Duplicate "column with name {} is already present in the DataFrame" (name quoted) when a column
/// has `name`.
Status frame_ensure_name_absent(const DataFrame& frame, std::string_view name);
/// Replaces the column at `position`; ShapeMismatch for a position beyond the columns or a
/// different length.
Status frame_replace_at(DataFrame& frame, size_t position, Column column);
/// Renames `old_name` to `new_name`: Duplicate "column rename attempted with already existing name
/// \"{}\"", ColumnNotFound "{} not found" (quoted). Renaming a name to itself does nothing.
Status frame_rename_column(DataFrame& frame, std::string_view old_name, std::string_view new_name);

/// Returns the UInt32 row-index column `name` holding offset, offset + 1, ... for `height` rows,
/// flagged sorted. A last value past the 32-bit row index fails with ComputeError.
Result<Column> row_index_column(NameStr name, size_t height, uint32_t offset);
/// Returns a new frame with the row-index column first (through `frame_new`: a used name is
/// Duplicate).
Result<DataFrame> frame_with_row_index(const DataFrame& frame, NameStr name,
                                       std::optional<uint32_t> offset);
/// Inserts the row-index column at position 0; the caller guarantees the name is unused.
Status frame_with_row_index_in_place(DataFrame& frame, NameStr name,
                                     std::optional<uint32_t> offset);

/// Returns the frame without the column `name` (ColumnNotFound "{} not found" when absent).
Result<DataFrame> frame_drop_column(const DataFrame& frame, std::string_view name);
/// Returns the frame without the columns named in `names`; names matching no column are ignored.
DataFrame frame_drop_columns(const DataFrame& frame,
                             const absl::flat_hash_set<std::string_view>& names);

}  // namespace vexil
