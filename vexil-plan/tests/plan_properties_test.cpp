/// Tests of the property checks of lowered expressions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vexil-plan/plans/aexpr/properties.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::Arenas;
using test::col_ir;

// Each helper appends an expression to the `ex` arena and returns its index, so trees are built
// from the bottom up: an operand must be added before the node that uses it.
struct Builder : Arenas {
  Node range() {
    return ex.add(ExprNode{an::Literal{LitValue{litv::Range{0, 3, DataType::int64()}}}});
  }
  Node plus(Node l, Node r) { return bin(l, Operator::Plus, r); }
  Node cast_to(Node in, DataType t) {
    return ex.add(ExprNode{an::Cast{in, std::move(t), CastOptions::NonStrict}});
  }
  // Wraps the inputs under the output name "in" and overwrites the default flags and apply mode.
  // The tests vary those two and leave the kind at its default, except where list functions are
  // told apart.
  Node function(std::vector<Node> inputs, uint32_t flags, ApplyKind mode = ApplyKind::ElementWise,
                FunctionKind kind = FunctionKind::boolean(FunctionKind::Boolean::IsNull)) {
    std::vector<ExprIR> irs;
    for (Node n : inputs) irs.push_back(col_ir(n, "in"));
    FunctionOptions o;
    o.flags = flags;
    o.collect_groups = mode;
    return ex.add(ExprNode{an::Function{std::move(irs), std::move(kind), o}});
  }
  Node sort(Node in) { return ex.add(ExprNode{an::Sort{in, SingleSortOptions{}}}); }
  // `include_nulls` decides whether the count can be partitioned: the Partitionable table accepts
  // the count with nulls and refuses the one without.
  Node count(Node in, bool include_nulls) {
    return ex.add(ExprNode{an::Agg{
        Aggregation{AggregationKind::Count, in, include_nulls, 0, Node{}, QuantileRule::Nearest}}});
  }
  Node ternary(Node c, Node t, Node f) { return ex.add(ExprNode{an::Ternary{c, t, f}}); }
};

// One table over the element-wise and single-value answers of small trees.
TEST(PropertiesTest, ElementwiseAndSingleValue) {
  Builder b;
  struct Case {
    std::string name;
    Node node;
    bool elementwise;
    bool single;
  };
  const Node a = b.col("a");
  // The two answers are independent, so the rows cover all four combinations. For a ternary the
  // single-value answer rests on the branches: a column as the condition still gives true with
  // literal branches, while a column in `then` gives false. The returns-scalar and changes-length
  // flags override what the inputs would suggest: a literal is a single value, but a
  // length-changing function of it is not.
  const std::vector<Case> cases = {
      {"a + 1", b.plus(a, b.lit_int(1)), true, false},
      {"sum(a) + 1", b.plus(b.agg(AggregationKind::Sum, a), b.lit_int(1)), false, true},
      {"range", b.range(), false, false},
      {"a + range", b.plus(a, b.range()), false, false},
      {"1 + 2", b.plus(b.lit_int(1), b.lit_int(2)), true, true},
      {"alias(cast(len))", b.alias(b.cast_to(b.len(), DataType::int64()), "n"), false, true},
      {"scalar function of columns", b.function({a, b.col("b")}, FunctionOptions::kReturnsScalar),
       false, true},
      {"function of literals", b.function({b.lit_int(1)}, 0), true, true},
      {"function without inputs", b.function({}, 0), true, true},
      {"length-changing function of a literal",
       b.function({b.lit_int(1)}, FunctionOptions::kChangesLength), false, false},
      {"group-wise function", b.function({a}, 0, ApplyKind::GroupWise), false, false},
      {"list-wise function", b.function({a}, 0, ApplyKind::ApplyList), true, false},
      {"sort(max(a))", b.sort(b.agg(AggregationKind::Max, a)), false, false},
      {"when(a).then(1).otherwise(2)", b.ternary(a, b.lit_int(1), b.lit_int(2)), true, true},
      {"when(1).then(a).otherwise(2)", b.ternary(b.lit_int(1), a, b.lit_int(2)), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tree_is_elementwise(c.node, b.ex), c.elementwise);
    EXPECT_EQ(returns_single_value(c.node, b.ex), c.single);
  }
}

TEST(PropertiesTest, StepPushesInputsOnlyWhenElementwise) {
  Builder b;
  const Node a = b.col("a");
  const Node one = b.lit_int(1);
  NodeStack stack;
  // Both operands are pushed, the right one first, so the left operand `a` is on top and would be
  // popped next.
  EXPECT_TRUE(elementwise_step(b.ex.get(b.plus(a, one)), stack));
  ASSERT_EQ(stack.size(), 2u);
  EXPECT_EQ(stack.back(), a);
  stack.clear();
  EXPECT_FALSE(elementwise_step(b.ex.get(b.agg(AggregationKind::Sum, a)), stack));
  EXPECT_TRUE(stack.empty());
}

TEST(PropertiesTest, ElementwiseVariants) {
  Builder b;
  const Node a = b.col("a");
  // A cast to categorical passes the plain check but fails the stricter one. The string cast below
  // shows that the target type makes the difference, not the cast.
  const Node cat = b.cast_to(a, DataType::categorical());
  EXPECT_TRUE(tree_is_elementwise(cat, b.ex));
  EXPECT_FALSE(elementwise_without_categorical_cast(cat, b.ex));
  EXPECT_TRUE(elementwise_without_categorical_cast(b.cast_to(a, DataType::string()), b.ex));

  const Node length =
      b.function({a}, 0, ApplyKind::ElementWise, FunctionKind::list(FunctionKind::List::Length));
  // The length call sits below the addition, so the strict check has to search the whole tree and
  // not just the root.
  const Node nested = b.plus(b.lit_int(1), length);
  EXPECT_TRUE(tree_is_elementwise(nested, b.ex));
  EXPECT_FALSE(elementwise_without_list_length(nested, b.ex));
  const Node other_list =
      b.function({a}, 0, ApplyKind::ElementWise, FunctionKind::list(FunctionKind::List::Reverse));
  EXPECT_TRUE(elementwise_without_list_length(other_list, b.ex));

  std::vector<ExprIR> list;
  EXPECT_TRUE(all_elementwise(list, b.ex));
  list.push_back(col_ir(b.plus(a, b.lit_int(1)), "a"));
  EXPECT_TRUE(all_elementwise(list, b.ex));
  list.push_back(col_ir(b.agg(AggregationKind::Min, a), "a"));
  EXPECT_FALSE(all_elementwise(list, b.ex));
}

TEST(PropertiesTest, ElementwiseProjection) {
  Builder b;
  const Node a = b.col("a");
  // Runs the check with a stack that is not empty at the start and requires it to be empty
  // afterwards, also when the projection is refused.
  auto check = [&](std::vector<Node> nodes) {
    std::vector<ExprIR> irs;
    for (Node n : nodes) irs.push_back(col_ir(n, "x"));
    NodeStack stack{b.lit_int(9)};  // leftovers of the caller's previous use are dropped
    ElementwiseProjection out = check_elementwise_projection(irs, b.ex, stack);
    EXPECT_TRUE(stack.empty());
    return out;
  };
  using P = ElementwiseProjection;
  // The second flag tells a projection that reads a column from one made of literals: `{a + 1, 2}`
  // sets it, while `{2, 3}` and the empty list do not. A refusal clears both flags, even for `{a,
  // range}`, which does contain a column.
  EXPECT_EQ(check({b.plus(a, b.lit_int(1)), b.lit_int(2)}), (P{true, true}));
  EXPECT_EQ(check({b.lit_int(2), b.lit_int(3)}), (P{true, false}));
  EXPECT_EQ(check({}), (P{true, false}));
  EXPECT_EQ(check({a, b.range()}), (P{false, false}));
  const Node length =
      b.function({a}, 0, ApplyKind::ElementWise, FunctionKind::list(FunctionKind::List::Length));
  EXPECT_EQ(check({length}), (P{false, false}));
}

TEST(PropertiesTest, Partitionable) {
  Builder b;
  const Node a = b.col("a");
  struct Case {
    std::string name;
    Node node;
    bool partitionable;
  };
  // Near pairs mark the borders: `sum(max(a))` passes but `sum(max(a) + 1)` does not, and
  // `first(f(a))` passes with one column input but not with two. `sum(a) + max(b)` is refused
  // although both operands are aggregates, because its root is an addition. The last row hides a
  // sort below two additions.
  const std::vector<Case> cases = {
      {"mean(a)", b.agg(AggregationKind::Mean, a), false},
      {"sum(a * 2)", b.agg(AggregationKind::Sum, b.bin(a, Operator::Multiply, b.lit_int(2))), true},
      {"sum(max(a))", b.agg(AggregationKind::Sum, b.agg(AggregationKind::Max, a)), true},
      {"sum(a) + max(b)",
       b.plus(b.agg(AggregationKind::Sum, a), b.agg(AggregationKind::Max, b.col("b"))), false},
      {"len", b.len(), true},
      {"a", a, false},
      {"count(a, nulls)", b.count(a, true), true},
      {"count(a)", b.count(a, false), false},
      {"sum(max(a) + 1)",
       b.agg(AggregationKind::Sum, b.plus(b.agg(AggregationKind::Max, a), b.lit_int(1))), false},
      {"sum(cast(range))", b.agg(AggregationKind::Sum, b.cast_to(b.range(), DataType::int32())),
       false},
      {"first(f(a))", b.agg(AggregationKind::First, b.function({a}, 0)), true},
      {"first(f(a, a))", b.agg(AggregationKind::First, b.function({a, a}, 0)), false},
      {"first(list-wise f(a))",
       b.agg(AggregationKind::First, b.function({a}, 0, ApplyKind::ApplyList)), false},
      {"max(when(a).then(sum(a)).otherwise(1))",
       b.agg(AggregationKind::Max, b.ternary(a, b.agg(AggregationKind::Sum, a), b.lit_int(1))),
       false},
      {"max(a + (a + sort(a)))", b.agg(AggregationKind::Max, b.plus(a, b.plus(a, b.sort(a)))),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agg_is_partitionable(c.node, b.ex), c.partitionable);
  }
  std::vector<ExprIR> list;
  EXPECT_TRUE(all_partitionable(list, b.ex));
  // These lookups go by position: row 1 is `sum(a * 2)`, which passes, and row 0 is `mean(a)`,
  // which fails. Rows inserted at the top of the table change what is tested.
  list.push_back(col_ir(cases[1].node, "a"));
  EXPECT_TRUE(all_partitionable(list, b.ex));
  list.push_back(col_ir(cases[0].node, "a"));
  EXPECT_FALSE(all_partitionable(list, b.ex));
}

TEST(PropertiesTest, ContainsAgg) {
  Builder b;
  const Node a = b.col("a");
  EXPECT_TRUE(contains_agg(b.plus(b.agg(AggregationKind::Sum, a), b.lit_int(1)), b.ex));
  EXPECT_FALSE(contains_agg(b.plus(a, b.lit_int(1)), b.ex));
  EXPECT_TRUE(contains_agg(b.function({b.lit_int(1), b.agg(AggregationKind::Sum, a)}, 0), b.ex));
}

// Left-deep chains recurse once per level; the stack guard must carry the check through.
TEST(PropertiesTest, DeepTreesDoNotExhaustTheStack) {
  Builder b;
  constexpr int kDepth = 200000;
  // The one aggregate sits at the very bottom of the chain, so contains_agg has to get through
  // 200000 additions to find it; the right-hand operands are literals.
  Node left = b.agg(AggregationKind::Sum, b.col("a"));
  for (int i = 0; i < kDepth; ++i) left = b.plus(left, b.lit_int(i));
  EXPECT_TRUE(returns_single_value(left, b.ex));
  EXPECT_FALSE(tree_is_elementwise(left, b.ex));
  EXPECT_TRUE(contains_agg(left, b.ex));

  // Here the depth runs through the `then` branch, and the column at the bottom is what makes the
  // chain not a single value.
  Node then = b.col("a");
  for (int i = 0; i < kDepth; ++i) then = b.ternary(b.lit_int(i), then, b.lit_int(0));
  EXPECT_FALSE(returns_single_value(then, b.ex));
  EXPECT_TRUE(tree_is_elementwise(then, b.ex));
  EXPECT_TRUE(agg_is_partitionable(b.agg(AggregationKind::Sum, then), b.ex));
}

TEST(PropertiesTest, MissingNodePanics) {
  Builder b;
  // This test adds no expression, so index 42 names no node; the check must panic rather than
  // return an answer.
  EXPECT_PANIC("", (void)returns_single_value(Node{42}, b.ex));
  EXPECT_PANIC("", (void)tree_is_elementwise(Node{42}, b.ex));
}

}  // namespace
}  // namespace vexil::plan
