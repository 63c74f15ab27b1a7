/*
 * Checks the arena that holds plan and expression nodes by index. The first test runs one arena of
 * two slices through its operations, each step relying on the state the last one left. The others
 * check that growth leaves elements in place and how version numbers are given out and changed.
 */
#include "vexil-plan/utils/arena.h"

#include <gtest/gtest.h>

#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

IR slice(uint64_t input, int64_t offset) { return {ir::Slice{Node{input}, offset, 3}}; }

TEST(NodeArenaTest, AddTakeReplaceAndBounds) {
  NodeArena<IR> arena;
  EXPECT_EQ(arena.add(slice(0, -2)), Node{0});
  EXPECT_EQ(arena.add(slice(0, 5)), Node{1});
  EXPECT_EQ(std::get<ir::Slice>(arena.get(Node{0}).v).offset, -2);  // sign kept

  // Taking leaves an Invalid node in the slot, so the length stays 2 and the other indices stay
  // valid until `replace` puts the slice back.
  IR taken = arena.take(Node{1});
  EXPECT_EQ(taken.kind(), IRKind::Slice);
  EXPECT_EQ(arena.get(Node{1}).kind(), IRKind::Invalid);
  EXPECT_EQ(arena.take(Node{1}).kind(), IRKind::Invalid);  // taking twice is no stop
  EXPECT_EQ(arena.replace(Node{1}, std::move(taken)).kind(), IRKind::Invalid);
  EXPECT_EQ(arena.get(Node{1}).kind(), IRKind::Slice);
  EXPECT_EQ(arena.len(), 2u);

  EXPECT_PANIC("None", (void)arena.get(Node{2}));
  EXPECT_PANIC("the len is 2 but the index is 7", arena.swap(Node{0}, Node{7}));
  EXPECT_PANIC("Duplicate index or out-of-bounds index", (void)arena.get_two_mut(Node{1}, Node{1}));
  std::vector<Node> dup{Node{0}, Node{0}};
  EXPECT_PANIC("Duplicate index or out-of-bounds index", (void)arena.get_distinct_mut(dup));

  // Swapping a node with itself is allowed, unlike borrowing it twice above.
  arena.swap(Node{0}, Node{0});
  arena.swap(Node{0}, Node{1});
  EXPECT_EQ(std::get<ir::Slice>(arena.get(Node{0}).v).offset, 5);
  auto [a, b] = arena.get_two_mut(Node{0}, Node{1});
  EXPECT_NE(a, b);
  ASSERT_TRUE(arena.pop().has_value());
  EXPECT_EQ(arena.len(), 1u);
}

TEST(NodeArenaTest, ElementsKeepTheirAddressesWhileGrowing) {
  NodeArena<IR> arena;
  arena.add(slice(0, 1));
  const IR* first = &arena.get(Node{0});
  // Storage that moved its elements on growth would break the address taken before the loop.
  for (int i = 0; i < 100000; ++i) arena.add(slice(0, i));
  EXPECT_EQ(first, &arena.get(Node{0}));
}

TEST(NodeArenaTest, Versions) {
  NodeArena<IR> a;
  NodeArena<ExprNode> b;
  // Holds only while no other arena is created between the two.
  EXPECT_EQ(b.version(), a.version() + 1);  // one counter for both element kinds
  NodeArena<IR> copy = a;
  EXPECT_EQ(copy.version(), a.version());
  uint32_t before = a.version();
  a.add(slice(0, 0));
  a.clear();
  EXPECT_EQ(a.len(), 0u);
  EXPECT_NE(a.version(), before);
}

}  // namespace
}  // namespace vexil::plan
