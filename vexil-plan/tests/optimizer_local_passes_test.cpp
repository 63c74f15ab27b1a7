/// Tests of the optimiser's local passes: clustering of with-columns steps, the order-observation
/// pass and the rechunk delay rule, each as a table of plans and their tree display afterwards.
#include <gtest/gtest.h>

#include <functional>

#include "vexil-plan/plans/optimizer/cluster_with_columns.h"
#include "vexil-plan/plans/optimizer/delay_rechunk.h"
#include "vexil-plan/plans/optimizer/order_observation.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::alias_ir;
using test::Arenas;
using test::col_ir;

struct PlanCase {
  const char* name;
  std::function<Node(Arenas&)> build;
  const char* expected;
};

SchemaRef xyz() {
  return test::schema_of(
      {{"x", DataType::int64()}, {"y", DataType::int64()}, {"z", DataType::int64()}});
}

ExprIR plus_one(Arenas& a, const char* from, const char* name) {
  return alias_ir(a.bin(a.col(from), Operator::Plus, a.lit_i32(1)), name);
}

TEST(ClusterWithColumnsTest, Table) {
  const PlanCase cases[] = {
      {"independent steps merge",
       [](Arenas& a) {
         const Node l = a.with_columns(a.csv_scan(xyz()), {plus_one(a, "x", "a")});
         return a.with_columns(l, {plus_one(a, "x", "b")});
       },
       " WITH_COLUMNS:\n"
       " [[(col(\"x\")) + (1)].alias(\"a\"), [(col(\"x\")) + (1)].alias(\"b\")] \n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS"},
      {"a step reading a computed column stays",
       [](Arenas& a) {
         const Node l = a.with_columns(a.csv_scan(xyz()), {plus_one(a, "x", "a")});
         return a.with_columns(l, {plus_one(a, "a", "b")});
       },
       " WITH_COLUMNS:\n"
       " [[(col(\"a\")) + (1)].alias(\"b\")] \n"
       "   WITH_COLUMNS:\n"
       "   [[(col(\"x\")) + (1)].alias(\"a\")] \n"
       "    Csv SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"the independent expression moves, order kept",
       [](Arenas& a) {
         const Node l = a.with_columns(a.csv_scan(xyz()), {plus_one(a, "x", "a")});
         return a.with_columns(l, {plus_one(a, "x", "b"), plus_one(a, "a", "c")});
       },
       " WITH_COLUMNS:\n"
       " [[(col(\"a\")) + (1)].alias(\"c\")] \n"
       "   WITH_COLUMNS:\n"
       "   [[(col(\"x\")) + (1)].alias(\"a\"), [(col(\"x\")) + (1)].alias(\"b\")] \n"
       "    Csv SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a move past a staying expression restores the order above",
       [](Arenas& a) {
         const Node l = a.with_columns(a.csv_scan(xyz()), {plus_one(a, "x", "a")});
         return a.with_columns(l, {plus_one(a, "a", "c"), plus_one(a, "x", "b")});
       },
       "simple \xCF\x80 6/6 [\"x\", \"y\", \"z\", \"a\", \"c\", \"b\"]\n"
       "   WITH_COLUMNS:\n"
       "   [[(col(\"a\")) + (1)].alias(\"c\")] \n"
       "     WITH_COLUMNS:\n"
       "     [[(col(\"x\")) + (1)].alias(\"a\"), [(col(\"x\")) + (1)].alias(\"b\")] \n"
       "      Csv SCAN [data.file]\n"
       "      PROJECT */3 COLUMNS"},
      {"an overwrite of an unread lower column replaces it",
       [](Arenas& a) {
         const Node l =
             a.with_columns(a.csv_scan(xyz()), {plus_one(a, "x", "a"), plus_one(a, "y", "b")});
         return a.with_columns(l, {plus_one(a, "z", "a")});
       },
       " WITH_COLUMNS:\n"
       " [[(col(\"z\")) + (1)].alias(\"a\"), [(col(\"y\")) + (1)].alias(\"b\")] \n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS"},
      {"an overwrite of an input column nobody else reads moves",
       [](Arenas& a) {
         const Node l = a.with_columns(a.csv_scan(xyz()), {plus_one(a, "y", "a")});
         return a.with_columns(l, {plus_one(a, "x", "x"), plus_one(a, "z", "b")});
       },
       " WITH_COLUMNS:\n"
       " [[(col(\"y\")) + (1)].alias(\"a\"), [(col(\"x\")) + (1)].alias(\"x\"), [(col(\"z\")) + "
       "(1)].alias(\"b\")] \n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS"},
      {"an overwrite of an input column another expression reads stays",
       [](Arenas& a) {
         const Node l = a.with_columns(a.csv_scan(xyz()), {plus_one(a, "y", "a")});
         return a.with_columns(l, {plus_one(a, "x", "x"),
                                   alias_ir(a.bin(a.col("x"), Operator::Plus, a.col("a")), "c")});
       },
       " WITH_COLUMNS:\n"
       " [[(col(\"x\")) + (1)].alias(\"x\"), [(col(\"x\")) + (col(\"a\"))].alias(\"c\")] \n"
       "   WITH_COLUMNS:\n"
       "   [[(col(\"y\")) + (1)].alias(\"a\")] \n"
       "    Csv SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"three independent steps become one",
       [](Arenas& a) {
         Node n = a.with_columns(a.csv_scan(xyz()), {plus_one(a, "x", "a")});
         n = a.with_columns(n, {plus_one(a, "y", "b")});
         return a.with_columns(n, {plus_one(a, "z", "c")});
       },
       " WITH_COLUMNS:\n"
       " [[(col(\"x\")) + (1)].alias(\"a\"), [(col(\"y\")) + (1)].alias(\"b\"), [(col(\"z\")) + "
       "(1)].alias(\"c\")] \n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS"},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node root = c.build(a);
    cluster_with_columns(root, a.ir, a.ex);
    EXPECT_EQ(a.text(root), c.expected);
  }
}

TEST(ClusterWithColumnsTest, MergedOptionsCombine) {
  Arenas a;
  const Node l = a.with_columns(a.csv_scan(xyz()), {plus_one(a, "x", "a")},
                                ProjectionOptions{false, true, false});
  const Node u = a.with_columns(l, {plus_one(a, "y", "b")}, ProjectionOptions{true, true, true});
  cluster_with_columns(u, a.ir, a.ex);
  const auto* h = a.ir.get(u).get_if<ir::HStack>();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->options, (ProjectionOptions{false, true, true}));
  EXPECT_EQ(test::names_of(*h->schema), "x,y,z,a,b");
}

ExprIR agg_ir(Arenas& a, AggregationKind kind, const char* column) {
  return col_ir(a.agg(kind, a.col(column)), column);
}

TEST(OrderObservationTest, Table) {
  const PlanCase cases[] = {
      {"a sort at the root stays", [](Arenas& a) { return a.sorted_by(a.csv_scan(xyz()), "x"); },
       "SORT BY [col(\"x\")]\n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS"},
      {"a sort under a sum is removed",
       [](Arenas& a) {
         return a.group_by(a.sorted_by(a.csv_scan(xyz()), "y"), {col_ir(a.col("x"), "x")},
                           {agg_ir(a, AggregationKind::Sum, "y")});
       },
       "AGGREGATE\n"
       "\t[col(\"y\").sum()] BY [col(\"x\")] FROM\n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS"},
      {"a sort under a first stays",
       [](Arenas& a) {
         return a.group_by(a.sorted_by(a.csv_scan(xyz()), "y"), {col_ir(a.col("x"), "x")},
                           {agg_ir(a, AggregationKind::First, "y")});
       },
       "AGGREGATE\n"
       "\t[col(\"y\").first()] BY [col(\"x\")] FROM\n"
       "  SORT BY [col(\"y\")]\n"
       "    Csv SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a sort under an aliased sum stays",
       [](Arenas& a) {
         return a.group_by(a.sorted_by(a.csv_scan(xyz()), "y"), {col_ir(a.col("x"), "x")},
                           {alias_ir(a.alias(a.agg(AggregationKind::Sum, a.col("y")), "s"), "s")});
       },
       "AGGREGATE\n"
       "\t[col(\"y\").sum().alias(\"s\").alias(\"s\")] BY [col(\"x\")] FROM\n"
       "  SORT BY [col(\"y\")]\n"
       "    Csv SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a sort under an order-keeping group-by stays",
       [](Arenas& a) {
         return a.group_by(a.sorted_by(a.csv_scan(xyz()), "y"), {col_ir(a.col("x"), "x")},
                           {agg_ir(a, AggregationKind::Sum, "y")}, true);
       },
       "AGGREGATE\n"
       "\t[col(\"y\").sum()] BY [col(\"x\")] FROM\n"
       "  SORT BY [col(\"y\")]\n"
       "    Csv SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a filter between observes the order",
       [](Arenas& a) {
         const Node f =
             a.ir.add(IR{ir::Filter{a.sorted_by(a.csv_scan(xyz()), "y"),
                                    col_ir(a.bin(a.col("x"), Operator::Gt, a.lit_int(1)), "x")}});
         return a.group_by(f, {col_ir(a.col("x"), "x")}, {agg_ir(a, AggregationKind::Sum, "y")});
       },
       "AGGREGATE\n"
       "\t[col(\"y\").sum()] BY [col(\"x\")] FROM\n"
       "  FILTER [(col(\"x\")) > (dyn int: 1)] FROM\n"
       "    SORT BY [col(\"y\")]\n"
       "      Csv SCAN [data.file]\n"
       "      PROJECT */3 COLUMNS"},
      {"two stacked sorts under a sum are both removed",
       [](Arenas& a) {
         const Node s = a.sorted_by(a.sorted_by(a.csv_scan(xyz()), "z"), "y");
         const Node h = a.with_columns(s, {plus_one(a, "x", "w")});
         return a.group_by(h, {col_ir(a.col("x"), "x")}, {agg_ir(a, AggregationKind::Sum, "y")});
       },
       "AGGREGATE\n"
       "\t[col(\"y\").sum()] BY [col(\"x\")] FROM\n"
       "   WITH_COLUMNS:\n"
       "   [[(col(\"x\")) + (1)].alias(\"w\")] \n"
       "    Csv SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a cumulative step keeps the sort",
       [](Arenas& a) {
         const Node s = a.sorted_by(a.csv_scan(xyz()), "y");
         const Node h = a.with_columns(s, {alias_ir(a.agg(AggregationKind::Sum, a.col("x")), "w")});
         return a.group_by(h, {col_ir(a.col("x"), "x")}, {agg_ir(a, AggregationKind::Sum, "y")});
       },
       "AGGREGATE\n"
       "\t[col(\"y\").sum()] BY [col(\"x\")] FROM\n"
       "   WITH_COLUMNS:\n"
       "   [col(\"x\").sum().alias(\"w\")] \n"
       "    SORT BY [col(\"y\")]\n"
       "      Csv SCAN [data.file]\n"
       "      PROJECT */3 COLUMNS"},
      {"a sort under an unordered sort root is removed",
       [](Arenas& a) { return a.sorted_by(a.sorted_by(a.csv_scan(xyz()), "y"), "x"); },
       "SORT BY [col(\"x\")]\n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS"},
      {"a sort under an order-keeping sort root stays",
       [](Arenas& a) { return a.sorted_by(a.sorted_by(a.csv_scan(xyz()), "y"), "x", true); },
       "SORT BY [col(\"x\")]\n"
       "  SORT BY [col(\"y\")]\n"
       "    Csv SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"only the union's last input loses its sort",
       [](Arenas& a) {
         const Node u =
             a.union_of({a.sorted_by(a.csv_scan(xyz()), "y"), a.sorted_by(a.csv_scan(xyz()), "z")});
         return a.group_by(u, {col_ir(a.col("x"), "x")}, {agg_ir(a, AggregationKind::Sum, "y")});
       },
       "AGGREGATE\n"
       "\t[col(\"y\").sum()] BY [col(\"x\")] FROM\n"
       "  UNION\n"
       "    PLAN 0:\n"
       "      SORT BY [col(\"y\")]\n"
       "        Csv SCAN [data.file]\n"
       "        PROJECT */3 COLUMNS\n"
       "    PLAN 1:\n"
       "      Csv SCAN [data.file]\n"
       "      PROJECT */3 COLUMNS\n"
       "  END UNION"},
  };
  for (const PlanCase& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node root = c.build(a);
    std::vector<Node> scratch;
    prune_unobserved_order(root, a.ir, a.ex, scratch);
    EXPECT_TRUE(scratch.empty());
    EXPECT_EQ(a.text(root), c.expected);
  }
}

TEST(OrderObservationTest, UnobservedDistinctAndUnionStopKeepingOrder) {
  Arenas a;
  const Node u = a.union_of({a.csv_scan(xyz()), a.csv_scan(xyz())});
  DistinctOptionsIR any;
  any.keep_strategy = KeepRule::Any;
  any.maintain_order = true;
  const Node d = a.ir.add(IR{ir::Distinct{u, any}});
  const Node root =
      a.group_by(d, {col_ir(a.col("x"), "x")}, {agg_ir(a, AggregationKind::Sum, "y")});
  std::vector<Node> scratch;
  prune_unobserved_order(root, a.ir, a.ex, scratch);
  EXPECT_FALSE(a.ir.get(d).get_if<ir::Distinct>()->options.maintain_order);
  EXPECT_FALSE(a.ir.get(u).get_if<ir::Union>()->options.maintain_order);
  // Observed from the root, the union keeps its order.
  Arenas b;
  const Node kept = b.union_of({b.csv_scan(xyz())});
  prune_unobserved_order(kept, b.ir, b.ex, scratch);
  EXPECT_TRUE(b.ir.get(kept).get_if<ir::Union>()->options.maintain_order);
}

TEST(OrderObservationTest, SortWithRowLimitStays) {
  // A top-k sort decides which rows remain, so it is kept even where nothing reads its order.
  Arenas a;
  const Node s = a.sorted_by(a.csv_scan(xyz()), "y");
  a.ir.get_mut(s).get_if<ir::Sort>()->slice = SliceArgs{0, 2};
  const Node root =
      a.group_by(s, {col_ir(a.col("x"), "x")}, {agg_ir(a, AggregationKind::Sum, "y")});
  std::vector<Node> scratch;
  prune_unobserved_order(root, a.ir, a.ex, scratch);
  EXPECT_EQ(a.ir.get(a.ir.get(root).get_if<ir::GroupBy>()->input).kind(), IRKind::Sort);
}

bool scan_rechunk(const Arenas& a, Node n) {
  return a.ir.get(n).get_if<ir::Scan>()->file_options.rechunk;
}

Node rechunked_scan(Arenas& a) {
  const Node s = a.csv_scan(xyz());
  a.ir.get_mut(s).get_if<ir::Scan>()->file_options.rechunk = true;
  return s;
}

TEST(DelayRechunkTest, FirstScanOrUnionBelowAGroupByOnAtMostOneKey) {
  struct Case {
    const char* name;
    size_t keys;
    bool over_join;
    bool over_union;
    bool rechunk_after;
  };
  const Case cases[] = {
      {"one key over a filter", 1, false, false, false},
      {"no key", 0, false, false, false},
      {"two keys", 2, false, false, true},
      {"one key over a join", 1, true, false, true},
      {"one key over a union: the union's setting", 1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node scan = rechunked_scan(a);
    Node input =
        a.ir.add(IR{ir::Filter{scan, col_ir(a.bin(a.col("x"), Operator::Gt, a.lit_int(1)), "x")}});
    Node u{};
    if (c.over_union) {
      u = a.union_of({input});
      a.ir.get_mut(u).get_if<ir::Union>()->options.rechunk = true;
      input = u;
    }
    if (c.over_join) {
      auto options = std::make_shared<JoinOptions>();
      options->args.how = ops::JoinKind::Inner;
      input = a.ir.add(IR{ir::Join{input,
                                   rechunked_scan(a),
                                   xyz(),
                                   {col_ir(a.col("x"), "x")},
                                   {col_ir(a.col("x"), "x")},
                                   options}});
    }
    std::vector<ExprIR> keys;
    for (size_t k = 0; k < c.keys; ++k)
      keys.push_back(col_ir(a.col(k == 0 ? "x" : "z"), k == 0 ? "x" : "z"));
    const Node root = a.group_by(input, std::move(keys), {agg_ir(a, AggregationKind::Sum, "y")});
    DelayRechunkRule rule;
    ASSERT_OK_AND_ASSIGN(std::optional<IR> out, rule.rewrite_plan(a.ir, a.ex, root));
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(scan_rechunk(a, scan), c.rechunk_after);
    if (c.over_union) {
      EXPECT_FALSE(a.ir.get(u).get_if<ir::Union>()->options.rechunk);
    }
    // Offered again, the group-by is not walked a second time.
    a.ir.get_mut(scan).get_if<ir::Scan>()->file_options.rechunk = true;
    if (c.over_union) a.ir.get_mut(u).get_if<ir::Union>()->options.rechunk = true;
    ASSERT_OK(rule.rewrite_plan(a.ir, a.ex, root));
    EXPECT_TRUE(scan_rechunk(a, scan));
  }
}

}  // namespace
}  // namespace vexil::plan
