/// Group row lists as columns: the rows of each group as a UInt32 list, and the mask of rows alone in their
/// group.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-core/series/series.h"

namespace vexil {

/// Returns `height` booleans: `unique` at the first row of every group of exactly one row, `repeated`
/// elsewhere (empty name, one chunk without validity).
BooleanColumn unique_row_mask(const GroupIndex& groups, uint32_t height, bool unique, bool repeated);

/// Walks the row lists of a RowLists GroupIndex, one UInt32 Series (empty name) per group.
class GroupRowsSeries {
 public:
  explicit GroupRowsSeries(const GroupRowLists& lists) : lists_(&lists) {}
  /// Returns the next group's rows, or none after the last group.
  std::optional<Series> next();

 private:
  const GroupRowLists* lists_;
  size_t position_ = 0;
};

/// Returns one List(UInt32) row per group holding the group's row positions in order (empty name).
ListColumn group_index_as_list(const GroupIndex& groups);

}  // namespace vexil
