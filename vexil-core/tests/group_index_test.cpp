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
  EXPECT_EQ(a.offset(), 1);
  EXPECT_EQ(a.start(), 1u);
  EXPECT_EQ(a.len(), 3u);
  GroupIndexView b = all.slice(-3, 2).slice(1, 5);
  EXPECT_EQ(b.start(), 8u);
  EXPECT_EQ(b.len(), 2u);
}

}  // namespace
}  // namespace vexil
