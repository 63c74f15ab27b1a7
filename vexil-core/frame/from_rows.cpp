/// Frames from rows: one value buffer per field, finished in Schema order into Columns.
#include "vexil-core/frame/from_rows.h"

#include <algorithm>

#include "vexil-error/macros.h"

namespace vexil {

// Turns rows into columns: row values go by position into one buffer per field, then the buffers
// are finished in schema order and assembled into a frame. The first failing push or finish ends
// the work and returns its error.
Result<std::vector<Column>> columns_from_value_buffers(std::vector<ValueColumnBuffer> buffers, const Schema& schema,
                                                       size_t row_count) {
  std::vector<Column> out;
  out.reserve(std::min(buffers.size(), schema.len()));
  size_t i = 0;
  for (const auto& [name, dtype] : schema) {
    if (i == buffers.size()) break;
    VEXIL_ASSIGN_OR_RETURN(Series s, std::move(buffers[i++]).finish());
    Column c = column_from_series(std::move(s));
    // Nothing reached this field, so nulls fill it to the frame's height. With fields a and b and
    // rows [1] and [2], b's buffer stays empty and becomes two nulls.
    if (c.len() == 0) {
      // The null column takes the finished column's DataType, not the field's.
      out.emplace_back(ScalarColumn(name, Scalar::null(c.dtype()), row_count));
      continue;
    }
    c.rename(name);
    out.push_back(std::move(c));
  }
  return out;
}

Result<DataFrame> frame_from_rows(std::span<const std::vector<AnyValue>> rows, const Schema& schema) {
  // Without a column there is nothing to read a height from, so the row count is passed on
  // directly.
  if (schema.len() == 0) return DataFrame(rows.size(), {});
  std::vector<ValueColumnBuffer> buffers;
  buffers.reserve(schema.len());
  for (const auto& [name, dtype] : schema) buffers.emplace_back(dtype, rows.size());
  for (const std::vector<AnyValue>& row : rows) {
    const size_t n = std::min(row.size(), buffers.size());
    for (size_t i = 0; i < n; ++i) VEXIL_TRY(buffers[i].push(row[i]));
  }
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> columns,
                         columns_from_value_buffers(std::move(buffers), schema, rows.size()));
  return frame_new(std::move(columns));
}

}  // namespace vexil
