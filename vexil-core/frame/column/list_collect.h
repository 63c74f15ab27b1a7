/// List columns collected from optional frame Columns, one list per Column.
#pragma once

#include <optional>
#include <span>

#include "vexil-core/chunked_array/list/collect.h"
#include "vexil-core/frame/column/column.h"

namespace vexil {

/// Collects `columns` (absent ones are null rows) into a List column named "" as `list_column_from_iter`; a
/// Partitioned or Scalar Column gives the values of its full Series.
Result<ListColumn> list_column_from_columns(std::span<const std::optional<Column>> columns);

}  // namespace vexil
