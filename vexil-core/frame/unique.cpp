/*
 * Distinct rows are found by grouping a frame on its key columns and then reading single rows out
 * of the groups. frame_unique_rows works on a rechunked copy: keep None filters that copy by the
 * mask from frame_is_unique, while the other strategies reduce each group to its first or last
 * row. Both routes go through group_by_names, so one group stands for one combination of key
 * values.
 */
#include "vexil-core/frame/unique.h"

#include <memory>

#include "vexil-core/chunked_array/ops/sort/sort.h"
#include "vexil-core/frame/column/column_group_agg.h"
#include "vexil-core/frame/group_by/frame_group_by.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-error/macros.h"

namespace vexil {

namespace {

Result<FrameGroupBy> group_by_names(const DataFrame& frame, std::span<const NameStr> names, bool sorted) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> keys, frame_select_columns(frame, names));
  return frame_group_by_keys(frame, std::move(keys), true, sorted);
}

DataFrame from_columns(std::vector<Column> columns) {
  // The height is read from the first column alone, so the columns must already have equal
  // lengths; no columns give height 0.
  const size_t height = columns.empty() ? 0 : columns.front().len();
  return DataFrame(height, std::move(columns));
}

}  // namespace

Result<DataFrame> frame_unique_rows(const DataFrame& frame, bool maintain_order,
                                    std::optional<std::vector<NameStr>> subset, UniqueKeepStrategy keep,
                                    std::optional<std::pair<int64_t, uint64_t>> slice) {
  const std::vector<NameStr> names = subset ? std::move(*subset) : frame_column_names_owned(frame);
  DataFrame copy = frame;
  frame_rechunk_parallel(copy);

  if (keep == UniqueKeepStrategy::None) {
    VEXIL_ASSIGN_OR_RETURN(DataFrame keys, frame_select(copy, names));
    VEXIL_ASSIGN_OR_RETURN(BooleanColumn mask, frame_is_unique(keys));
    // The mask covers the whole input before any slice, so a row whose twin lies outside the slice
    // still drops out: keys a, b, a with slice (0, 2) have the mask false, true, false and return
    // only b.
    if (!slice) return frame_filter(copy, mask);
    // The rows are cut with their mask, so that the two stay the same length.
    mask = mask.slice_signed(slice->first, size_t(slice->second));
    return frame_filter(frame_slice(copy, slice->first, slice->second), mask);
  }

  const bool last = keep == UniqueKeepStrategy::Last;
  // First rows in input order come from groups sorted by first row; the last rows are sorted afterwards.
  VEXIL_ASSIGN_OR_RETURN(FrameGroupBy grouping, group_by_names(copy, names, maintain_order && !last));
  GroupIndexView groups = grouping.groups;
  if (slice) groups = GroupIndexView(groups.full_index(), slice->first, slice->second);

  if (last && maintain_order) {
    arrow::Vec<uint32_t> rows = arrow::Vec<uint32_t>::with_capacity(groups.len());
    // Right for slices, whose rows are consecutive: first row 7 and length 3 give 9. For row lists
    // the value is overwritten below.
    for (size_t g = 0; g < groups.len(); ++g) rows.push_back(groups.first_row(g) + groups.group_len(g) - 1);
    if (!groups.is_slices()) {
      // A row list's last entry is its group's last row.
      const auto lists = groups.row_lists();
      for (size_t g = 0; g < lists.size(); ++g) rows.span()[g] = lists[g][lists[g].size() - 1];
    }
    SingleSortOptions o;
    IdxColumn index = sort_with(row_idx_column_from_vec(NameStr(), std::move(rows)), o);
    return frame_gather_by_index_column_parallel(copy, index);
  }

  const std::shared_ptr<const GroupIndex> index = groups.as_index();
  std::vector<Column> columns = frame_map_columns_parallel(
      copy, [&](const Column& c) { return last ? column_agg_last(c, *index) : column_agg_first(c, *index); });
  return from_columns(std::move(columns));
}

Result<BooleanColumn> frame_is_unique(const DataFrame& frame) {
  const std::vector<NameStr> names = frame_column_names_owned(frame);
  VEXIL_ASSIGN_OR_RETURN(FrameGroupBy grouping, group_by_names(frame, names, false));
  const uint32_t height = uint32_t(frame.height());
  std::unique_ptr<bool[]> once(new bool[height]());
  const GroupIndexView& groups = grouping.groups;
  for (size_t g = 0; g < groups.len(); ++g) {
    // Marks are written by row number, so group order does not matter and the grouping can stay
    // unsorted. Rows of larger groups keep the false set by the zero-initialised array.
    if (groups.group_len(g) == 1) once[groups.first_row(g)] = true;
  }
  return BooleanColumn::from_slice(NameStr(), std::span<const bool>(once.get(), height));
}

}  // namespace vexil
