/// Tests of GroupIndexView ranges over a shared GroupIndex.
#include "vexil-core/frame/group_by/group_index.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <vector>

namespace vexil {
namespace {

GroupIndexView slices_view(std::vector<GroupSlice> s) {
  return GroupIndexView::share(GroupIndex{GroupSlices{std::move(s), false}});
}

// A negative offset counts from the end, and the window is clipped only after its end is known:
// -11 with length 3 over ten groups spans -1 to 2, which leaves groups 0 and 1. With length
// UINT64_MAX the end must not wrap around.
TEST(GroupIndexViewTest, SliceRuleTable) {
  std::vector<GroupSlice> ten;
  for (uint32_t i = 0; i < 10; ++i) ten.push_back({i, 1});
  GroupIndexView all = slices_view(ten);
  struct Case {
    int64_t offset;
    uint64_t length;
    size_t start, stop;
  } cases[] = {{3, 4, 3, 7},  {-3, 2, 7, 9},   {-11, 3, 0, 2},          {-20, 5, 0, 0},
               {8, 5, 8, 10}, {12, 1, 10, 10}, {-3, UINT64_MAX, 7, 10}, {0, 0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.offset, c.length));
    GroupIndexView v = all.slice(c.offset, c.length);
    EXPECT_EQ(v.start(), c.start);
    EXPECT_EQ(v.len(), c.stop - c.start);
  }
  // Slicing a slice is relative to the full index.
  GroupIndexView a = all.slice(2, 100).slice(-1, 3);
  // The -1 is added to the first view's offset of 2 and gives 1, so the second view reaches back
  // to a group the first one had left out.
  EXPECT_EQ(a.offset(), 1);
  EXPECT_EQ(a.start(), 1u);
  EXPECT_EQ(a.len(), 3u);
  GroupIndexView b = all.slice(-3, 2).slice(1, 5);
  // The start moves from 7 to 8. Length 5 is cut by the ten groups, not by the two of the first
  // view, so groups 8 and 9 remain.
  EXPECT_EQ(b.start(), 8u);
  EXPECT_EQ(b.len(), 2u);
}

// The two vectors run in parallel, each first row being the front of its list. The order 5, 0, 3
// is unsorted so that sorting has something to move.
GroupRowLists three_groups() {
  GroupRowLists r;
  r.first_rows = {5, 0, 3};
  r.row_lists = {UnitVec<uint32_t>::from_vec({5, 6}), UnitVec<uint32_t>::from_vec({0, 1, 2}),
                 UnitVec<uint32_t>::from_vec({3, 4})};
  return r;
}

TEST(GroupIndexTest, SortingByFirstRowAndTheSharedIndexCopy) {
  GroupRowLists r = three_groups();
  sort_groups_by_first_row(r);
  EXPECT_EQ(r.first_rows, (std::vector<uint32_t>{0, 3, 5}));
  EXPECT_EQ(r.row_lists[0], UnitVec<uint32_t>::from_vec({0, 1, 2}));
  EXPECT_EQ(r.row_lists[2], UnitVec<uint32_t>::from_vec({5, 6}));
  EXPECT_TRUE(r.sorted_by_first);
  // Sorting one view of a shared index leaves the other view's order alone.
  GroupIndexView a = GroupIndexView::share(GroupIndex{three_groups()});
  // Both views share one index at this point, so sorting through one of them has to work on a copy
  // of its own.
  GroupIndexView b = a;
  a.sort_by_first_row();
  EXPECT_EQ(std::vector<uint32_t>(a.first_rows().begin(), a.first_rows().end()), (std::vector<uint32_t>{0, 3, 5}));
  EXPECT_EQ(std::vector<uint32_t>(b.first_rows().begin(), b.first_rows().end()), (std::vector<uint32_t>{5, 0, 3}));
}

TEST(GroupIndexTest, PartitionsPairsAndGatheredRows) {
  // Partition 1 stays empty and adds nothing. Groups follow partition order and then their order
  // within the partition, hence first rows 1, 0, 2.
  std::vector<std::vector<GroupPair>> parts(3);
  parts[0].emplace_back(1, UnitVec<uint32_t>::from_vec({1, 4}));
  parts[0].emplace_back(0, UnitVec<uint32_t>::from_one(0));
  parts[2].emplace_back(2, UnitVec<uint32_t>::from_vec({2, 3}));
  const GroupIndex g = group_index_from_partitions(std::move(parts));
  EXPECT_EQ(g.row_lists()->first_rows, (std::vector<uint32_t>{1, 0, 2}));
  EXPECT_FALSE(g.row_lists()->sorted_by_first);
  const GatheredGroupRows rows = gather_group_rows(GroupIndex{GroupSlices{{{2, 3}, {7, 0}}, false}}, 3);
  EXPECT_EQ(rows.rows, (std::vector<uint32_t>{2, 3, 4}));
  // Offsets have one entry more than there are groups. The empty slice {7, 0} adds no row and just
  // repeats the 3.
  EXPECT_EQ(rows.offsets, (std::vector<int64_t>{0, 3, 3}));
  EXPECT_FALSE(rows.all_non_empty);
  EXPECT_EQ(take_group_firsts(GroupIndex{GroupSlices{{{0, 3}, {3, 2}, {5, 1}}, false}}),
            (std::vector<uint32_t>{0, 3, 5}));
}

TEST(GroupIndexTest, ManyRowListsAreReleased) {
  // More than 65536 lists go to a release thread; the holder's release returns either way.
  for (size_t n : {65536u, 65537u}) {
    GroupRowLists r;
    for (uint32_t i = 0; i < n; ++i) {
      r.first_rows.push_back(2 * i);
      r.row_lists.push_back(UnitVec<uint32_t>::from_vec({2 * i, 2 * i + 1}));
    }
    // The view is the last holder of the lists, so they are released when it goes out of scope at
    // the end of each pass.
    GroupIndexView v = GroupIndexView::share(GroupIndex{std::move(r)});
    EXPECT_EQ(v.len(), n);
  }
}

}  // namespace
}  // namespace vexil
