/// GroupIndex and GroupIndexView: which rows form each group, and shared, sliceable views of a range of groups.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <variant>
#include <vector>

#include "vexil-core/utils/unit_vec.h"

namespace vexil {

/// Groups as explicit row lists. Invariants (of the builders): `first_rows[i]` is the first element of
/// `row_lists[i]`; rows of a group ascend. Groups derived by expressions may be empty.
struct GroupRowLists {
  std::vector<uint32_t> first_rows;
  std::vector<UnitVec<uint32_t>> row_lists;
  /// Promises that `first_rows` strictly ascends; false promises nothing.
  bool sorted_by_first = false;
};

/// One group as a run of rows: [offset, offset + length).
using GroupSlice = std::array<uint32_t, 2>;

/// Groups as runs of consecutive rows.
struct GroupSlices {
  std::vector<GroupSlice> slices;
  /// The runs may overlap (rolling windows).
  bool overlapping = false;
};

/// The rows of every group, in group order, in one of two forms. Immutable once shared.
struct GroupIndex {
  std::variant<GroupRowLists, GroupSlices> v;

  bool is_slices() const { return v.index() == 1; }
  const GroupRowLists* row_lists() const { return std::get_if<GroupRowLists>(&v); }
  const GroupSlices* slices() const { return std::get_if<GroupSlices>(&v); }
  size_t len() const;
  /// Returns the number of rows of group `i`.
  uint32_t group_len(size_t i) const;
  /// Returns the first row of group `i` (a slice's offset).
  uint32_t first_row(size_t i) const;
  /// Returns true for RowSlices and for RowLists flagged sorted by first row.
  bool sorted_by_first() const;
};

/// A view of the groups [offset, offset + length) of a shared GroupIndex, by the engine's slice rule (negative
/// offsets count from the end, bounds clamped). Cheap to copy; copies share the full index. Never modifies it.
class GroupIndexView {
 public:
  /// Builds an empty RowSlices view.
  GroupIndexView();
  /// Views the groups [offset, offset + length) of `full`.
  GroupIndexView(std::shared_ptr<const GroupIndex> full, int64_t offset, uint64_t length);

  /// Moves a newly built index into shared ownership and views all of it.
  static GroupIndexView share(GroupIndex index);

  const std::shared_ptr<const GroupIndex>& full_index() const { return full_; }
  int64_t offset() const { return offset_; }
  uint64_t length() const { return length_; }
  /// Returns the range [start, stop) of the full index's groups that the view covers.
  size_t start() const { return start_; }
  size_t stop() const { return stop_; }

  /// Returns the number of groups the view covers (may be below `length()`).
  size_t len() const { return stop_ - start_; }
  bool is_slices() const { return full_->is_slices(); }
  /// Returns the slices of the range (empty for RowLists).
  std::span<const GroupSlice> slices() const;
  /// Returns the first rows and the row lists of the range (empty for RowSlices).
  std::span<const uint32_t> first_rows() const;
  std::span<const UnitVec<uint32_t>> row_lists() const;
  bool overlapping() const;
  bool sorted_by_first() const;
  uint32_t group_len(size_t i) const { return full_->group_len(start_ + i); }
  uint32_t first_row(size_t i) const { return full_->first_row(start_ + i); }

  /// Returns a view over the same full index with offset `offset() + offset` and the smaller length.
  GroupIndexView slice(int64_t offset, uint64_t length) const;
  /// Returns the covered groups as a GroupIndex: the full index itself when the view covers all of it,
  /// else a copy of the range.
  std::shared_ptr<const GroupIndex> as_index() const;
  /// Puts the groups of the full index in first-row order (RowSlices and sorted RowLists are left alone). An
  /// index other views share is copied first, so they keep the old order.
  void sort_by_first_row();

 private:
  std::shared_ptr<const GroupIndex> full_;
  int64_t offset_ = 0;
  uint64_t length_ = 0;
  size_t start_ = 0;
  size_t stop_ = 0;
};

/// Returns the [start, stop) range of `n` entries that (offset, length) selects by the engine's slice rule.
std::pair<size_t, size_t> slice_bounds(size_t n, int64_t offset, uint64_t length);

// ---- Building and consuming ------------------------------------------------------------------------------

/// One group of a hash grouping: its first row and all its rows (the first row is the list's first element).
using GroupPair = std::pair<uint32_t, UnitVec<uint32_t>>;

/// Moves a GroupIndex into a shared holder whose release frees more than 65536 row lists on a thread of its own
/// (the releasing thread goes on; when no thread can start, it frees them itself).
std::shared_ptr<const GroupIndex> share_group_index(GroupIndex index);

/// Returns RowLists from the pairs in their order; `sorted_by_first` false.
GroupIndex group_index_from_pairs(std::vector<GroupPair> pairs);
/// Returns RowLists holding every partition's pairs, partition after partition (moved in parallel);
/// `sorted_by_first` false.
GroupIndex group_index_from_partitions(std::vector<std::vector<GroupPair>> partitions);
/// Reorders RowLists groups by ascending first row and sets `sorted_by_first`; nothing when already set.
void sort_groups_by_first_row(GroupRowLists& lists);
/// Consumes the index and returns the groups' first rows in group order (the slices' offsets for RowSlices).
std::vector<uint32_t> take_group_firsts(GroupIndex index);

/// The rows of all groups laid end to end: `offsets` has one entry per group plus one (the last the row count).
struct GatheredGroupRows {
  std::vector<uint32_t> rows;
  std::vector<int64_t> offsets;
  bool all_non_empty = true;
};
/// Gathers the rows of every group in group order; `capacity_hint` rows are reserved.
GatheredGroupRows gather_group_rows(const GroupIndex& index, size_t capacity_hint);

}  // namespace vexil
