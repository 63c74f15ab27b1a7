/// GroupIndex reads and the range arithmetic of GroupIndexView.
#include "vexil-core/frame/group_by/group_index.h"

#include <algorithm>
#include <limits>

#include "vexil-error/panic.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

// The variant has just two forms, so when slices() is null, row_lists() is not. The other readers
// rely on the same rule.
size_t GroupIndex::len() const {
  if (const auto* s = slices()) return s->slices.size();
  return row_lists()->first_rows.size();
}

// i is not checked and must be below len().
uint32_t GroupIndex::group_len(size_t i) const {
  if (const auto* s = slices()) return s->slices[i][1];
  return static_cast<uint32_t>(row_lists()->row_lists[i].len());
}

uint32_t GroupIndex::first_row(size_t i) const {
  if (const auto* s = slices()) return s->slices[i][0];
  return row_lists()->first_rows[i];
}

// Runs answer true without a look at their offsets, so whoever builds them must lay them out in
// row order.
bool GroupIndex::sorted_by_first() const {
  if (is_slices()) return true;
  return row_lists()->sorted_by_first;
}

// Resolves the offset first, then the stop, and clamps both last. With n = 10, offset -3 and
// length 2 give [7, 9).
std::pair<size_t, size_t> slice_bounds(size_t n, int64_t offset, uint64_t length) {
  if (n > static_cast<size_t>(std::numeric_limits<int64_t>::max())) panic("array length larger than i64::MAX");
  const int64_t sn = static_cast<int64_t>(n);
  // Adding a non-negative n to a negative offset cannot overflow.
  int64_t start = offset >= 0 ? offset : offset + sn;
  // The sum saturates at the largest signed value: lengths come from user slices and may be huge.
  const __int128 wide_stop = static_cast<__int128>(start) + static_cast<__int128>(length);
  int64_t stop = wide_stop > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                                  : static_cast<int64_t>(wide_stop);
  // Clamping after the stop is computed lets the part before the first entry use up length: with n
  // = 10, offset -12 and length 5 run from -2 to 3 and select [0, 3).
  start = std::clamp<int64_t>(start, 0, sn);
  stop = std::clamp<int64_t>(stop, 0, sn);
  if (stop < start) stop = start;
  return {static_cast<size_t>(start), static_cast<size_t>(stop)};
}

namespace {

// More row lists than this are freed on a thread of their own.
constexpr size_t kBackgroundReleaseLists = 65536;

// Takes ownership of the vector through a void pointer, the form in which spawn_detached_thread
// passes it on.
void free_row_lists(void* lists) { delete static_cast<std::vector<UnitVec<uint32_t>>*>(lists); }

// Deleter that runs when the last owner lets go. Exactly 65536 lists are still freed here; 65537
// go to a thread.
struct GroupIndexRelease {
  void operator()(GroupIndex* index) const noexcept {
    auto* r = std::get_if<GroupRowLists>(&index->v);
    if (r != nullptr && r->row_lists.size() > kBackgroundReleaseLists) {
      // The deleter must not throw, hence the nothrow form. If the allocation fails nothing has
      // been moved, and deleting the index frees the lists here.
      auto* lists = new (std::nothrow) std::vector<UnitVec<uint32_t>>(std::move(r->row_lists));
      if (lists != nullptr && !spawn_detached_thread(&free_row_lists, lists)) free_row_lists(lists);
    }
    delete index;
  }
};

}  // namespace

// The index is allocated as a non-const object, which is what allows sort_by_first_row to cast the
// const away later.
std::shared_ptr<const GroupIndex> share_group_index(GroupIndex index) {
  return std::shared_ptr<const GroupIndex>(new GroupIndex(std::move(index)), GroupIndexRelease{});
}

// Holds a real empty index instead of null, so the methods need no null check.
GroupIndexView::GroupIndexView() : full_(share_group_index(GroupIndex{GroupSlices{}})) {}

// Keeps the offset and length as requested next to the resolved start_ and stop_, because slice
// and sort_by_first_row resolve them anew.
GroupIndexView::GroupIndexView(std::shared_ptr<const GroupIndex> full, int64_t offset, uint64_t length)
    : full_(std::move(full)), offset_(offset), length_(length) {
  VEXIL_ASSERT(full_ != nullptr);
  std::tie(start_, stop_) = slice_bounds(full_->len(), offset_, length_);
}

GroupIndexView GroupIndexView::share(GroupIndex index) {
  // Read before the index is moved away.
  const size_t n = index.len();
  return GroupIndexView(share_group_index(std::move(index)), 0, n);
}

// The span points into the shared index, so it is valid only while that index lives, and
// sort_by_first_row may replace the storage.
std::span<const GroupSlice> GroupIndexView::slices() const {
  if (const auto* s = full_->slices()) return std::span<const GroupSlice>(s->slices).subspan(start_, len());
  return {};
}

// Position i here and in row_lists() describes the same group, since both start at start_.
std::span<const uint32_t> GroupIndexView::first_rows() const {
  if (const auto* r = full_->row_lists()) return std::span<const uint32_t>(r->first_rows).subspan(start_, len());
  return {};
}

std::span<const UnitVec<uint32_t>> GroupIndexView::row_lists() const {
  if (const auto* r = full_->row_lists())
    return std::span<const UnitVec<uint32_t>>(r->row_lists).subspan(start_, len());
  return {};
}

bool GroupIndexView::overlapping() const {
  const auto* s = full_->slices();
  return s != nullptr && s->overlapping;
}

// The flag of the full index holds for the view too, because part of an ascending list also
// ascends.
bool GroupIndexView::sorted_by_first() const { return full_->sorted_by_first(); }

// A view with offset 5 and length 10 over 100 groups, sliced by (2, 3), gets offset 7 and length
// 3, so it covers [7, 10).
GroupIndexView GroupIndexView::slice(int64_t offset, uint64_t length) const {
  // The new offset is relative to the full index (saturating, so extreme offsets stay extreme).
  int64_t off;
  // The sum overflows only when both offsets have the same sign, so the sign of the new one tells
  // which limit to use.
  if (__builtin_add_overflow(offset_, offset, &off))
    off = offset > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return GroupIndexView(full_, off, std::min(length, length_));
}

std::shared_ptr<const GroupIndex> GroupIndexView::as_index() const {
  // A view of everything hands out the shared index without a copy.
  if (start_ == 0 && stop_ == full_->len()) return full_;
  if (const auto* s = full_->slices()) {
    GroupSlices out{{s->slices.begin() + start_, s->slices.begin() + stop_}, s->overlapping};
    return share_group_index(GroupIndex{std::move(out)});
  }
  const auto* r = full_->row_lists();
  GroupRowLists out;
  out.first_rows.assign(r->first_rows.begin() + start_, r->first_rows.begin() + stop_);
  // Copies the lists rather than moving them, as other holders may still read the full index.
  out.row_lists.assign(r->row_lists.begin() + start_, r->row_lists.begin() + stop_);
  out.sorted_by_first = r->sorted_by_first;
  return share_group_index(GroupIndex{std::move(out)});
}

// Reorders the full index, not just the covered range, and does nothing for runs or lists already
// in order.
void GroupIndexView::sort_by_first_row() {
  const GroupRowLists* r = full_->row_lists();
  if (r == nullptr || r->sorted_by_first) return;
  // Only an index no other holder sees is reordered in place.
  if (full_.use_count() != 1) full_ = share_group_index(GroupIndex(*full_));
  sort_groups_by_first_row(std::get<GroupRowLists>(const_cast<GroupIndex&>(*full_).v));
  // Offset and length are kept, so a partial view may now cover other groups. With first rows
  // 5,0,3, a view of the first group moves from the group at row 5 to the one at row 0.
  std::tie(start_, stop_) = slice_bounds(full_->len(), offset_, length_);
}

// Splits the pairs into two vectors that grow in step, so one position describes one group in
// both.
GroupIndex group_index_from_pairs(std::vector<GroupPair> pairs) {
  GroupRowLists out;
  out.first_rows.reserve(pairs.size());
  out.row_lists.reserve(pairs.size());
  for (GroupPair& p : pairs) {
    out.first_rows.push_back(p.first);
    out.row_lists.push_back(std::move(p.second));
  }
  return GroupIndex{std::move(out)};
}

// Computes where each partition starts, then lets the tasks move their pairs straight into place.
// Partition sizes 3,0,2 give offsets 0,3,3 and a total of 5.
GroupIndex group_index_from_partitions(std::vector<std::vector<GroupPair>> partitions) {
  std::vector<size_t> offsets;
  offsets.reserve(partitions.size());
  size_t total = 0;
  for (const auto& p : partitions) {
    offsets.push_back(total);
    total += p.size();
  }
  GroupRowLists out;
  // Both vectors get their full size up front, because the tasks assign by position and a
  // reallocation would break their writes.
  out.first_rows.resize(total);
  out.row_lists.resize(total);
  // The partitions fill disjoint ranges.
  worker_pool().install([&] {
    worker_pool().parallel_for_each(partitions.size(), [&](size_t p) {
      size_t at = offsets[p];
      for (GroupPair& pair : partitions[p]) {
        out.first_rows[at] = pair.first;
        out.row_lists[at] = std::move(pair.second);
        ++at;
      }
    });
  });
  return GroupIndex{std::move(out)};
}

// Sorts small (first row, position) pairs and moves each row list only once. First rows 5,0,3 sort
// to (0,1), (3,2), (5,0), so the lists are taken from positions 1,2,0.
void sort_groups_by_first_row(GroupRowLists& lists) {
  if (lists.sorted_by_first) return;
  const size_t n = std::min(lists.first_rows.size(), lists.row_lists.size());
  std::vector<std::pair<uint32_t, uint32_t>> order;  // (first row, position)
  order.reserve(n);
  for (size_t i = 0; i < n; ++i) order.emplace_back(lists.first_rows[i], uint32_t(i));
  // First rows are distinct, so an unstable sort gives one order.
  std::sort(order.begin(), order.end());
  std::vector<uint32_t> firsts(n);
  std::vector<UnitVec<uint32_t>> rows(n);
  // The two halves may run at the same time: both only read order, and each writes a vector of its
  // own. Each position occurs once, so no list is moved from twice.
  join([&] {
    for (size_t i = 0; i < n; ++i) firsts[i] = order[i].first;
  }, [&] {
    for (size_t i = 0; i < n; ++i) rows[i] = std::move(lists.row_lists[order[i].second]);
  });
  lists.first_rows = std::move(firsts);
  lists.row_lists = std::move(rows);
  lists.sorted_by_first = true;
}

// Takes the first rows out before the rest of the index is given up.
std::vector<uint32_t> take_group_firsts(GroupIndex index) {
  if (auto* r = std::get_if<GroupRowLists>(&index.v)) {
    std::vector<uint32_t> firsts = std::move(r->first_rows);
    // Many row lists are released like those of a shared index.
    (void)share_group_index(std::move(index));
    return firsts;
  }
  const auto& s = std::get<GroupSlices>(index.v).slices;
  std::vector<uint32_t> firsts;
  firsts.reserve(s.size());
  for (const GroupSlice& g : s) firsts.push_back(g[0]);
  return firsts;
}

// Runs {4,3} and {9,0} give rows 4,5,6, offsets 0,3,3 and all_non_empty false. Overlapping runs
// repeat their shared rows.
GatheredGroupRows gather_group_rows(const GroupIndex& index, size_t capacity_hint) {
  GatheredGroupRows out;
  // The hint only reserves space; a low value costs reallocations, not rows.
  out.rows.reserve(capacity_hint);
  out.offsets.reserve(index.len() + 1);
  // With this leading zero, group i occupies the rows from offsets[i] up to offsets[i + 1].
  out.offsets.push_back(0);
  // Must be called after the group's rows are appended, since it records the current row count as
  // the group's end.
  auto close_group = [&](size_t len) {
    out.offsets.push_back(int64_t(out.rows.size()));
    if (len == 0) out.all_non_empty = false;
  };
  if (const auto* s = index.slices()) {
    for (const GroupSlice& g : s->slices) {
      for (uint32_t k = 0; k < g[1]; ++k) out.rows.push_back(g[0] + k);
      close_group(g[1]);
    }
  } else {
    const auto* r = index.row_lists();
    const size_t n = std::min(r->first_rows.size(), r->row_lists.size());
    for (size_t i = 0; i < n; ++i) {
      const auto& list = r->row_lists[i];
      out.rows.insert(out.rows.end(), list.begin(), list.end());
      close_group(list.len());
    }
  }
  return out;
}

}  // namespace vexil
