/// Operations of the per-group List columns: one list per group, and list lengths (explode and reshape are
/// the Series forwards of column_forward.h).
#pragma once

#include <cstdint>
#include <vector>

#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-error/result.h"

namespace vexil {

/// Returns one list per group holding the group's values, in group order. A BinaryOffset column is refused
/// with InvalidOperation "`group_list` operation not supported for dtype {}".
Result<Column> column_group_list(const Column& column, const GroupIndex& groups);
/// Returns the list lengths of a List column, in row order (a missing list counts 0); another type is the
/// List view's SchemaMismatch.
Result<std::vector<uint32_t>> column_list_lengths(const Column& column);

}  // namespace vexil
