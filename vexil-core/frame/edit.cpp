/// Column edits of a DataFrame.
#include "vexil-core/frame/edit.h"

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/series.h"
#include "vexil-error/debug_text.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

EngineError length_mismatch(size_t length, size_t height) {
  return EngineError::shape_mismatch(
      "unable to add a column of length {} to a DataFrame of height {}", length, height);
}

// The length rules shared by the single and the batch additions: a one-row column follows the
// height.
Result<Column> fit_to_height(const DataFrame& frame, Column column) {
  const size_t h = frame.height();
  // In a frame of height 5 a one-row column becomes five equal rows; columns of other lengths go
  // on to the checks unchanged.
  if (h > 1 && column.len() == 1) column = column_repeat_first_value(column, h);
  if (column.len() == h || frame.width() == 0) return column;
  // The frame has columns but no rows here, so a one-row column is cut to zero rows instead of
  // being refused.
  if (h == 0 && column.len() == 1) return column_clear(column);
  return length_mismatch(column.len(), h);
}

void append_column(DataFrame& frame, Column column) {
  // The first column decides the height. This must run before the push, after which the width is
  // no longer 0.
  if (frame.width() == 0) frame.set_height(column.len());
  frame.columns_mut().push_back(std::move(column));
}

}  // namespace

Status frame_with_column(DataFrame& frame, Column column) {
  VEXIL_ASSIGN_OR_RETURN(Column fitted, fit_to_height(frame, std::move(column)));
  return frame_with_column_inner(frame, std::move(fitted));
}

// Replaces the column of the same name in place, or appends when there is none. Only the
// replacement checks the length, so the caller must pass a column that already fits the height.
Status frame_with_column_inner(DataFrame& frame, Column column) {
  if (auto p = frame_column_index(frame, column.name()))
    return frame_replace_at(frame, *p, std::move(column));
  append_column(frame, std::move(column));
  return {};
}

Status frame_add_columns_with_schema(DataFrame& frame, std::vector<Column> columns,
                                     const Schema& schema) {
  // Columns are applied one by one, so an error part way leaves the earlier ones in the frame.
  for (size_t i = 0; i < columns.size(); ++i) {
    Column& c = columns[i];
    if (i == 0 || schema.contains(c.name())) {
      // The length is fitted here because the schema-guided addition does not do it; the other
      // branch fits it inside `frame_with_column`.
      VEXIL_ASSIGN_OR_RETURN(Column fitted, fit_to_height(frame, std::move(c)));
      VEXIL_TRY(frame_add_column_by_schema(frame, std::move(fitted), schema));
    } else {
      VEXIL_TRY(frame_with_column(frame, std::move(c)));
    }
  }
  return {};
}

Status frame_add_column_by_schema(DataFrame& frame, Column column, const Schema& schema) {
  const std::optional<size_t> p = schema.index_of(column.name());
  const size_t width = frame.width();
  // The schema position is only a hint: it counts when the frame really has a column of that name
  // there, so a schema out of step with the frame cannot overwrite a different column.
  if (p && *p < width && frame.columns()[*p].name() == column.name())
    return frame_replace_at(frame, *p, std::move(column));
  // A name the schema lacks, or one placed just past the last column, is appended without
  // searching the frame, so the caller must know that the frame does not hold it yet. In a frame
  // of width 3, position 3 appends, while a position that is larger or holds another name falls
  // through to the search by name.
  if (!p || *p == width) {
    append_column(frame, std::move(column));
    return {};
  }
  return frame_with_column_inner(frame, std::move(column));
}

Status frame_ensure_name_absent(const DataFrame& frame, std::string_view name) {
  if (frame_column_index(frame, name))
    return EngineError::duplicate("column with name {} is already present in the DataFrame",
                                  debug_str(name));
  return {};
}

Status frame_replace_at(DataFrame& frame, size_t position, Column column) {
  // Both checks run before the frame is touched, so a refused column leaves it unchanged. The new
  // column brings its own name, which is not compared with the other columns' names.
  if (position >= frame.width())
    return EngineError::shape_mismatch(
        "unable to replace at index {}, the DataFrame has only {} columns", position,
        frame.width());
  if (column.len() != frame.height())
    return EngineError::shape_mismatch(
        "unable to replace a column, series length {} doesn't match the DataFrame height {}",
        column.len(), frame.height());
  frame.columns_mut()[position] = std::move(column);
  return {};
}

Status frame_rename_column(DataFrame& frame, std::string_view old_name, std::string_view new_name) {
  // Equal names succeed at once, even when the frame has no such column.
  if (old_name == new_name) return {};
  // Tested before the old name is looked up, so a taken new name is reported as a duplicate even
  // if the old column is missing.
  if (frame.schema()->contains(new_name))
    return EngineError::duplicate("column rename attempted with already existing name \"{}\"",
                                  new_name);
  VEXIL_ASSIGN_OR_RETURN(size_t p, frame_try_column_index(frame, old_name));
  frame.columns_mut()[p].rename(NameStr(new_name));
  return {};
}

Result<Column> row_index_column(NameStr name, size_t height, uint32_t offset) {
  // The number of distinct 32-bit values, one more than the largest, hence the 64-bit type. Offset
  // 4294967290 leaves 6 of them, so 6 rows fit and the last index is 4294967295.
  constexpr uint64_t kValues = uint64_t{UINT32_MAX} + 1;
  // Subtracting the offset, rather than adding it to the height, keeps the comparison itself from
  // overflowing.
  if (height > kValues - offset)
    return EngineError::compute(
        "a row index from {} over {} rows does not fit the 32-bit row index", offset, height);
  arrow::Vec<uint32_t> values = arrow::Vec<uint32_t>::with_capacity(height);
  // The check above bounds the sum, so the narrowing loses nothing, and the reserved capacity
  // covers every unchecked push.
  for (size_t i = 0; i < height; ++i) values.push_back_unchecked(static_cast<uint32_t>(offset + i));
  IdxColumn ca = row_idx_column_from_vec(std::move(name), std::move(values));
  // The values rise by one per row, so the flag holds without a scan.
  ca.set_sorted_flag(Sortedness::Ascending);
  return column_from_series(wrap_column_as_series(std::move(ca)));
}

Result<DataFrame> frame_with_row_index(const DataFrame& frame, NameStr name,
                                       std::optional<uint32_t> offset) {
  VEXIL_ASSIGN_OR_RETURN(Column index,
                         row_index_column(std::move(name), frame.height(), offset.value_or(0)));
  std::vector<Column> columns;
  columns.reserve(frame.width() + 1);
  columns.push_back(std::move(index));
  for (const Column& c : frame.columns()) columns.push_back(c);
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, frame_new(std::move(columns)));
  // A frame without columns keeps its height through the index column.
  out.set_height(frame.height());
  return out;
}

Status frame_with_row_index_in_place(DataFrame& frame, NameStr name,
                                     std::optional<uint32_t> offset) {
  VEXIL_ASSIGN_OR_RETURN(Column index,
                         row_index_column(std::move(name), frame.height(), offset.value_or(0)));
  auto& cols = frame.columns_mut();
  // Inserts directly at the front, moving the other columns back by one position. The name is not
  // checked, so the caller must make sure it is absent, for instance with
  // `frame_ensure_name_absent`.
  cols.insert(cols.begin(), std::move(index));
  return {};
}

Result<DataFrame> frame_drop_column(const DataFrame& frame, std::string_view name) {
  VEXIL_ASSIGN_OR_RETURN(size_t p, frame_try_column_index(frame, name));
  std::vector<Column> columns;
  // The successful lookup proves there is at least one column, so the subtraction cannot wrap.
  columns.reserve(frame.width() - 1);
  for (size_t i = 0; i < frame.width(); ++i)
    if (i != p) columns.push_back(frame.columns()[i]);
  // The height is passed on explicitly, so dropping the last remaining column still keeps the row
  // count.
  return DataFrame(frame.height(), std::move(columns));
}

DataFrame frame_drop_columns(const DataFrame& frame,
                             const absl::flat_hash_set<std::string_view>& names) {
  if (names.empty()) return frame;
  std::vector<Column> columns;
  columns.reserve(frame.width());
  // Works from the frame's columns, so requested names that match none of them are ignored, and a
  // repeated name loses all its columns.
  for (const Column& c : frame.columns())
    if (!names.contains(c.name())) columns.push_back(c);
  return DataFrame(frame.height(), std::move(columns));
}

}  // namespace vexil
