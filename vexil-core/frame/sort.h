/// Sorting a DataFrame by key Columns, and the sort permutation of one Column.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-core/frame/column/column.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"

namespace vexil {

/// Returns the row permutation that sorts `column` (a UInt32 column named as the column). An empty
/// column, an all-null one, a Scalar column and a column flagged sorted are answered from index
/// ranges without comparing values; any other goes to its Series' `sort_indices`, which fails with
/// the interrupted error when the call was asked to stop before the permutation was whole.
Result<IdxColumn> column_arg_sort(const Column& column, const SingleSortOptions& options);

/// Returns the rows of `frame` ordered by `keys` (Columns of the frame's height; they decide the order only and
/// are never added), then `slice` (offset, length) of the sorted rows. With one key: stable, nulls placed by
/// `nulls_last` alone. The frame's column that the first key is (the same name and the same data, not a
/// computed key that merely shares its name) comes back flagged sorted in the first direction, and a
/// one-column frame sorted by that column is answered by sorting the column's values. A slice (0, k) shorter
/// than the frame selects the first k rows without a full sort. Several keys sort through their encoded rows
/// (every `nulls_last` entry true, or VEXIL_ROW_FMT_SORT set) or the first key's comparator sort; one-entry
/// option lists apply to every key, other lengths than the key count fail with ComputeError.
Result<DataFrame> frame_sort(const DataFrame& frame, std::vector<Column> keys, SortMultipleOptions options,
                             std::optional<std::pair<int64_t, uint64_t>> slice);

/// Sorts `frame` by its columns named `names` (no slice) and keeps the result in `frame`; a missing name
/// (ColumnNotFound) or a sort error leaves the frame as it was.
Status frame_sort_in_place(DataFrame& frame, std::span<const std::string_view> names, SortMultipleOptions options);

/// Returns the single-key options of the first key of `options`.
SingleSortOptions first_key_options(const SortMultipleOptions& options);

}  // namespace vexil
