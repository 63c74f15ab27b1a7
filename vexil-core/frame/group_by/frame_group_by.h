/// Grouping a frame by key Columns (FrameGroupBy), the key values of its groups, narrowing it to a range of
/// groups, and applying a frame function to every group.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-error/result.h"

namespace vexil {

/// A range of groups: (offset, length) by the engine's slice rule.
using GroupSliceArgs = std::pair<int64_t, uint64_t>;

/// A frame grouped by key Columns. Borrows the frame, which must outlive it.
struct FrameGroupBy {
  const DataFrame* frame = nullptr;
  /// The keys as grouped (one row per frame row; a length-1 key repeated to the height), or after
  /// `grouping_sliced` one row per group of the narrowed view.
  std::vector<Column> keys;
  GroupIndexView groups;
  /// The value columns chosen for aggregation; absent means every column.
  std::optional<std::vector<NameStr>> selected;
};

/// Groups `frame` by `keys` (see into_groups.h for the two flags). ComputeError "at least one key is required in
/// a group_by operation" without keys; ShapeMismatch "series used as keys should have the same length as the
/// DataFrame" when the shortest key is neither the frame's height nor 1 (a frame without columns accepts keys of
/// any length). One key groups itself (`build_groups`); several keys group their encoded rows.
Result<FrameGroupBy> frame_group_by_keys(const DataFrame& frame, std::vector<Column> keys, bool multithreaded,
                                         bool sort_groups);
/// Groups `frame` by the columns named `names` (multithreaded, unsorted); ColumnNotFound for a missing name.
Result<FrameGroupBy> frame_group_by_names(const DataFrame& frame, std::span<const NameStr> names);

/// Returns one BinaryOffset row per frame row encoding all `keys` for grouping by several keys. The row encoding
/// is not built yet: InvalidOperation "grouping by several keys is not built yet".
Result<Column> encode_group_keys(std::span<const Column> keys, bool multithreaded);

/// Returns the values of `key` (a full Series) at each group: the first row of every group, or for overlapping
/// runs the slice that covers them. Groups in first-row order carry the key's order flag.
Series group_keys_of_column(const Series& key, const GroupIndexView& groups);
/// Returns one Column per key with one row per group of the (optionally narrowed) view, keys taken in parallel.
std::vector<Column> grouping_keys_sliced(const FrameGroupBy& grouping, std::optional<GroupSliceArgs> slice);
/// Narrows the grouping to a range of its groups and replaces the keys by those groups' key values.
FrameGroupBy grouping_sliced(FrameGroupBy grouping, std::optional<GroupSliceArgs> slice);

/// A function over the rows of one group.
class GroupFunction {
 public:
  virtual ~GroupFunction() = default;
  /// Returns the frame made of one group's rows.
  virtual Result<DataFrame> call(DataFrame group) const = 0;
};

/// Returns the DataFrame of one group's rows of `frame` (a slice for a run, a gather for a row list).
DataFrame frame_rows_of_group(const DataFrame& frame, const GroupIndexView& groups, size_t g);
/// Calls `function` on every group's rows in group order and stacks the results. ComputeError "cannot group_by +
/// apply on empty 'DataFrame'" for a frame without rows; the first failing group's error otherwise.
Result<DataFrame> frame_group_by_apply(const FrameGroupBy& grouping, const GroupFunction& function);

}  // namespace vexil
