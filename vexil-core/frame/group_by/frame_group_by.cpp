/// FrameGroupBy: grouping a frame by key Columns, the key values per group and per-group frame functions.
#include "vexil-core/frame/group_by/frame_group_by.h"

#include "vexil-core/chunked_array/ops/row_encode.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/group_by/into_groups.h"
#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/stack.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace {

// Turns the tuple of keys in each row into one byte string and groups by those bytes, so several
// keys become a single-key grouping.
Result<std::shared_ptr<const GroupIndex>> group_several_keys(const DataFrame& frame, std::span<const Column> keys,
                                                             bool multithreaded, bool sort_groups) {
  // Null keys hold only nulls and so split no group.
  std::vector<Column> kept;
  for (const Column& k : keys) {
    if (!k.dtype().is(DTag::Null)) kept.push_back(k);
  }
  // With nothing but Null keys, all rows fall into one run from 0 to the height. A frame without
  // rows or columns gets no group at all, rather than one empty group.
  if (kept.empty()) {
    GroupSlices one;
    if (frame.height() != 0 && frame.width() != 0) one.slices.push_back({0, uint32_t(frame.height())});
    return share_group_index(GroupIndex{std::move(one)});
  }
  VEXIL_ASSIGN_OR_RETURN(Column rows, encode_group_keys(kept, multithreaded));
  // encoded is read through the series held by rows, so rows has to stay in scope until the
  // grouping returns.
  const BinaryOffsetColumn& encoded = downcast_series<BinaryOffsetType>(rows.materialized_series());
  VEXIL_ASSIGN_OR_RETURN(GroupIndex groups, group_binary_keys(encoded, multithreaded, sort_groups));
  return share_group_index(std::move(groups));
}

}  // namespace

// Both branches yield one binary row per key row, and a failed encoding is passed on to the caller
// as it is.
Result<Column> encode_group_keys(std::span<const Column> keys, bool multithreaded) {
  // The unordered form: rows are byte-equal exactly when their key tuples are equal (null = null, NaN = NaN,
  // -0.0 = +0.0), and text values cost one byte of framing.
  if (multithreaded) {
    VEXIL_ASSIGN_OR_RETURN(BinaryOffsetColumn rows, encode_key_rows_parallel(keys));
    return Column(wrap_column_as_series(std::move(rows)));
  }
  VEXIL_ASSIGN_OR_RETURN(BinaryOffsetColumn rows, encode_key_rows_unordered_column(keys));
  return Column(wrap_column_as_series(std::move(rows)));
}

Result<FrameGroupBy> frame_group_by_keys(const DataFrame& frame, std::vector<Column> keys, bool multithreaded,
                                         bool sort_groups) {
  // This check must come first, because the code below reads keys[0].
  if (keys.empty()) return EngineError::compute("at least one key is required in a group_by operation");
  size_t min_len = keys[0].len();
  for (const Column& k : keys) min_len = std::min(min_len, k.len());
  if (min_len != frame.height() && frame.width() != 0) {
    if (min_len != 1) {
      return EngineError::shape_mismatch("series used as keys should have the same length as the DataFrame");
    }
    // With a height of 4 and key lengths 4 and 1, min_len is 1 and the short key is repeated to 4
    // rows, so row numbers mean the same in each key.
    for (Column& k : keys) {
      if (k.len() == 1) k = column_repeat_first_value(k, frame.height());
    }
  }
  std::shared_ptr<const GroupIndex> index;
  // A single key skips the row encoding and is grouped by its own series, even when its type is
  // Null.
  if (keys.size() == 1) {
    VEXIL_ASSIGN_OR_RETURN(index, keys[0].materialized_series().impl().build_groups(multithreaded, sort_groups));
  } else {
    VEXIL_ASSIGN_OR_RETURN(index, group_several_keys(frame, keys, multithreaded, sort_groups));
  }
  // The count is read before index is moved into the view below.
  const size_t n = index->len();
  return FrameGroupBy{&frame, std::move(keys), GroupIndexView(std::move(index), 0, n), std::nullopt};
}

// Selects the key columns first, so a failed lookup returns before any grouping starts. No sorting
// is requested, so callers must not rely on the order of the groups.
Result<FrameGroupBy> frame_group_by_names(const DataFrame& frame, std::span<const NameStr> names) {
  std::vector<NameStr> owned(names.begin(), names.end());
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> keys, frame_select_columns(frame, owned));
  return frame_group_by_keys(frame, std::move(keys), true, false);
}

// Reads each group's key from its first row, as all rows of a group share the key. The gathers are
// unchecked, so key must still have one row per frame row.
Series group_keys_of_column(const Series& key, const GroupIndexView& groups) {
  if (!groups.is_slices()) {
    Series out = key.gather_by_slice_unchecked(groups.first_rows());
    // Picking rows in ascending order keeps a sorted key sorted: from 1,1,2,3 the rows 0,2,3 give
    // 1,2,3. Rows 3,0,2 would give 3,1,2, so the flag is left off then.
    if (groups.sorted_by_first()) series_set_sortedness(out, series_sortedness(key));
    return out;
  }
  const std::span<const GroupSlice> slices = groups.slices();
  if (groups.overlapping() && !slices.empty()) {
    const uint32_t start = slices.front()[0];
    // Spans from the first run's offset to the last run's end, so it relies on the first run
    // starting earliest and the last ending latest. Runs {0,1}, {0,2}, {1,2} give 1 + 2 - 0 = 3
    // rows from row 0.
    return key.slice(int64_t(start), size_t(slices.back()[0] + slices.back()[1] - start));
  }
  arrow::Vec<uint32_t> offsets = arrow::Vec<uint32_t>::with_capacity(slices.size());
  for (const GroupSlice& s : slices) offsets.push_back(s[0]);
  Series out = key.gather_by_column_unchecked(IdxColumn::from_vec(NameStr(), std::move(offsets)));
  // Runs are numbered in the order they occur in the data.
  series_set_sortedness(out, series_sortedness(key));
  return out;
}

// The slice narrows only the local view; grouping itself keeps its groups.
std::vector<Column> grouping_keys_sliced(const FrameGroupBy& grouping, std::optional<GroupSliceArgs> slice) {
  const GroupIndexView view = slice ? grouping.groups.slice(slice->first, slice->second) : grouping.groups;
  // One slot per key lets each task write its own result without a lock and keeps the keys in
  // order.
  std::vector<std::optional<Column>> out(grouping.keys.size());
  worker_pool().install([&] {
    worker_pool().parallel_for_each(grouping.keys.size(), [&](size_t i) {
      out[i].emplace(column_from_series(group_keys_of_column(grouping.keys[i].materialized_series(), view)));
    });
  });
  std::vector<Column> keys;
  keys.reserve(out.size());
  // Every slot is filled once the parallel loop has returned, so the dereference holds.
  for (auto& c : out) keys.push_back(std::move(*c));
  return keys;
}

FrameGroupBy grouping_sliced(FrameGroupBy grouping, std::optional<GroupSliceArgs> slice) {
  if (!slice) return grouping;
  grouping.groups = grouping.groups.slice(slice->first, slice->second);
  // The groups are already narrowed, so no slice is passed; passing it again would apply the
  // offset twice. From here the keys have one row per group, and the groups' row numbers no longer
  // index them.
  grouping.keys = grouping_keys_sliced(grouping, std::nullopt);
  return grouping;
}

// g counts from the start of the view, not of the full index, because the view's spans already
// begin there.
DataFrame frame_rows_of_group(const DataFrame& frame, const GroupIndexView& groups, size_t g) {
  if (groups.is_slices()) {
    const GroupSlice s = groups.slices()[g];
    return frame_slice(frame, int64_t(s[0]), s[1]);
  }
  return frame_gather_rows_parallel(frame, groups.row_lists()[g].span());
}

// Runs the function group by group on the calling thread, and the first error ends the loop and
// drops the earlier results.
Result<DataFrame> frame_group_by_apply(const FrameGroupBy& grouping, const GroupFunction& function) {
  const DataFrame& frame = *grouping.frame;
  if (frame.height() == 0) return EngineError::compute("cannot group_by + apply on empty 'DataFrame'");
  DataFrame input;
  // With a selection, each group's frame holds the keys first and then the chosen columns. An
  // absent or empty selection passes the whole frame, with no key columns added.
  if (grouping.selected && !grouping.selected->empty()) {
    std::vector<Column> columns(grouping.keys.begin(), grouping.keys.end());
    VEXIL_ASSIGN_OR_RETURN(std::vector<Column> chosen, frame_select_columns(frame, *grouping.selected));
    for (Column& c : chosen) columns.push_back(std::move(c));
    // The height is taken unchecked, so the keys must still have one row per frame row here.
    input = frame_new_unchecked(frame.height(), std::move(columns));
  } else {
    input = frame;
  }
  std::vector<DataFrame> results;
  results.reserve(grouping.groups.len());
  for (size_t g = 0; g < grouping.groups.len(); ++g) {
    VEXIL_ASSIGN_OR_RETURN(DataFrame out, function.call(frame_rows_of_group(input, grouping.groups, g)));
    results.push_back(std::move(out));
  }
  // Without groups the function never ran and its output columns are unknown, so the result is
  // derived from the input frame.
  if (results.empty()) return frame_clear(input);
  VEXIL_ASSIGN_OR_RETURN(DataFrame stacked, accumulate_frames_vertical(std::move(results)));
  // Merges the chunks that stacking one frame per group leaves behind.
  frame_rechunk_parallel(stacked);
  return stacked;
}

}  // namespace vexil
