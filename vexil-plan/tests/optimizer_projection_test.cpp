/// Tests of projection pushdown and of the projection folding rule.
#include <gtest/gtest.h>

#include "vexil-plan/plans/optimizer/projection_pushdown/projection_pushdown.h"
#include "vexil-plan/plans/optimizer/rules/fold_projections.h"
#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::Arenas;
using test::col_ir;
using test::names_of;

// The three types differ, so a predicate on b has to compare with a string.
SchemaRef abc() {
  return test::schema_of(
      {{"a", DataType::int64()}, {"b", DataType::string()}, {"c", DataType::float64()}});
}

// Runs the pass on the root and writes the result back to the same slot. count_only belongs to the
// caller, because the pass sets it and one test reads it afterwards.
Status push(Arenas& a, Node root, bool& count_only) {
  IR node = a.ir.take(root);
  VEXIL_ASSIGN_OR_RETURN(IR out, optimize_projections(count_only, std::move(node), a.ir, a.ex));
  a.ir.replace(root, std::move(out));
  return {};
}
// For tests that do not care whether the plan only counts rows.
Status push(Arenas& a, Node root) {
  bool count_only = false;
  return push(a, root, count_only);
}

Node select_cols(Arenas& a, Node input, std::initializer_list<const char*> names) {
  std::vector<ExprIR> exprs;
  for (const char* n : names) exprs.push_back(col_ir(a.col(n), n));
  return a.ir.add(IR{ir::Select{input, std::move(exprs), nullptr, ProjectionOptions{}}});
}

// Works only on a scan that has been narrowed: the column list is dereferenced without a test for
// null.
std::string with_columns(const ir::Scan& s) {
  std::string out;
  for (const NameStr& n : *s.file_options.with_columns) {
    if (!out.empty()) out += ",";
    out += n.view();
  }
  return out;
}

// The node below a Select or SimpleProjection.
Node input_of(const Arenas& a, Node n) {
  const IR& node = a.ir.get(n);
  if (const auto* s = node.get_if<ir::Select>()) return s->input;
  if (const auto* p = node.get_if<ir::SimpleProjection>()) return p->input;
  if (const auto* f = node.get_if<ir::Filter>()) return f->input;
  // Records a failure but does not leave the function. Returning n gives the caller a valid
  // handle, so the test goes on to its own checks.
  ADD_FAILURE() << "no single input";
  return n;
}

TEST(ProjectionPushdownTest, CsvScanReadsNeededColumnsInFileOrder) {
  Arenas a;
  const Node root = select_cols(a, a.csv_scan(abc()), {"c", "a"});
  ASSERT_OK(push(a, root));
  const Node proj = input_of(a, root);
  const auto* sp = a.ir.get(proj).get_if<ir::SimpleProjection>();
  ASSERT_NE(sp, nullptr);
  EXPECT_EQ(names_of(*sp->columns), "c,a");
  const auto* scan = a.ir.get(sp->input).get_if<ir::Scan>();
  ASSERT_NE(scan, nullptr);
  // The column list keeps the requested order c, a, while the output schema follows the file, a
  // before c. This is why the projection above the scan is needed: it restores the requested
  // order.
  EXPECT_EQ(with_columns(*scan), "c,a");
  EXPECT_EQ(names_of(*scan->output_schema), "a,c");

  // The folding rule collapses the Select into the projection above the scan.
  FoldProjectionsRule rule(false);
  RuleList rules;
  rules.push_back(std::make_unique<FoldProjectionsRule>(false));
  // The Select has only plain columns, so it can become a SimpleProjection. It then meets the
  // projection that the pushdown put above the scan, and one of the two is enough.
  ASSERT_OK(rule_stack_optimize(rules, a.ex, a.ir, root));
  const auto* top = a.ir.get(root).get_if<ir::SimpleProjection>();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(names_of(*top->columns), "c,a");
  // The scan directly below the top shows that the second projection is gone.
  EXPECT_EQ(a.ir.get(top->input).kind(), IRKind::Scan);
}

TEST(ProjectionPushdownTest, PlanDisplayShowsProjectionInsideScan) {
  Arenas a;
  const Node root = select_cols(a, a.csv_scan(abc()), {"c", "a"});
  ASSERT_OK(push(a, root));
  RuleList rules;
  rules.push_back(std::make_unique<FoldProjectionsRule>(false));
  ASSERT_OK(rule_stack_optimize(rules, a.ex, a.ir, root));
  StringSink sink;
  ASSERT_TRUE(format_ir_tree(a.ir, a.ex, root, false, sink));
  // The two counts have different bases: the projection keeps both columns the scan delivers
  // (2/2), and the scan reads two of the three in the file (2/3).
  EXPECT_EQ(sink.str(),
            "simple \xCF\x80 2/2 [\"c\", \"a\"]\n"
            "  Csv SCAN [data.file]\n"
            "  PROJECT 2/3 COLUMNS");
}

TEST(ProjectionPushdownTest, ParquetKeepsRequestedOrderAndMissingColumnFails) {
  Arenas a;
  const Node root = select_cols(a, a.parquet_scan(abc()), {"c", "a"});
  ASSERT_OK(push(a, root));
  const auto* sp = a.ir.get(input_of(a, root)).get_if<ir::SimpleProjection>();
  ASSERT_NE(sp, nullptr);
  // For the same request the CSV scan's schema was a,c. A Parquet scan delivers the columns in the
  // order asked for, so its schema is c,a.
  EXPECT_EQ(names_of(*a.ir.get(sp->input).get_if<ir::Scan>()->output_schema), "c,a");

  Arenas b;
  // The schema has no x. The pass reports this as an error whose message is just the column name.
  const Node bad = select_cols(b, b.csv_scan(abc()), {"a", "x"});
  auto st = push(b, bad);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().kind(), ErrorKind::SchemaFieldNotFound);
  EXPECT_EQ(st.error().message(), "x");
}

TEST(ProjectionPushdownTest, RowIndexCulledOrKept) {
  // Not needed: dropped from the options and from the file schema.
  {
    Arenas a;
    auto schema = test::schema_of({{"idx", DataType::uint32()}, {"a", DataType::int64()}});
    ir::Scan s = Arenas::scan_of(schema, false);
    // The reader schema lists only what is in the file. The full schema also has idx, which the
    // scan adds itself.
    s.file_info.reader_schema = test::schema_of({{"a", DataType::int64()}});
    s.file_options.row_index = RowIndex{NameStr("idx"), 0};
    const Node root = select_cols(a, a.ir.add(IR{std::move(s)}), {"a"});
    ASSERT_OK(push(a, root));
    const auto* sp = a.ir.get(input_of(a, root)).get_if<ir::SimpleProjection>();
    const auto* scan = a.ir.get(sp->input).get_if<ir::Scan>();
    EXPECT_FALSE(scan->file_options.row_index.has_value());
    // The option and the schema have to change together, or the schema would promise a column that
    // the scan no longer produces.
    EXPECT_EQ(names_of(*scan->file_info.schema), "a");
  }
  // Only the row index needed on CSV: one real column is read as well.
  {
    Arenas a;
    auto schema = test::schema_of({{"idx", DataType::uint32()}, {"a", DataType::int64()},
                                   {"b", DataType::string()}});
    ir::Scan s = Arenas::scan_of(schema, false);
    s.file_info.reader_schema =
        test::schema_of({{"a", DataType::int64()}, {"b", DataType::string()}});
    s.file_options.row_index = RowIndex{NameStr("idx"), 0};
    // idx is not in the file, so this request alone would leave no real column to read.
    const Node root = select_cols(a, a.ir.add(IR{std::move(s)}), {"idx"});
    ASSERT_OK(push(a, root));
    const auto* sp = a.ir.get(input_of(a, root)).get_if<ir::SimpleProjection>();
    const auto* scan = a.ir.get(sp->input).get_if<ir::Scan>();
    // The first file column is read along with the index. It shows up in the output schema behind
    // idx, and the projection above the scan leaves it out again.
    EXPECT_EQ(with_columns(*scan), "a");
    EXPECT_EQ(names_of(*scan->output_schema), "idx,a");
    EXPECT_TRUE(scan->file_options.row_index.has_value());
  }
}

TEST(ProjectionPushdownTest, CountOnlyReadsLastColumn) {
  Arenas a;
  auto xyz = test::schema_of(
      {{"x", DataType::int64()}, {"y", DataType::int64()}, {"z", DataType::int64()}});
  const Node scan = a.csv_scan(xyz);
  // len() reads no column, so the request that reaches the scan is empty.
  std::vector<ExprIR> exprs{col_ir(a.len(), "len")};
  const Node root = a.ir.add(IR{ir::Select{scan, std::move(exprs), nullptr, ProjectionOptions{}}});
  bool count_only = false;
  ASSERT_OK(push(a, root, count_only));
  // The flag tells the caller that the plan needs only the number of rows.
  EXPECT_TRUE(count_only);
  const auto* s = a.ir.get(input_of(a, root)).get_if<ir::Scan>();
  ASSERT_NE(s, nullptr) << "no projection above the scan when only counting";
  // Something must still be read to count rows, and the pass picks the last column of the schema:
  // z out of x, y, z.
  EXPECT_EQ(with_columns(*s), "z");
}

TEST(ProjectionPushdownTest, SelectDropsUnneededAndKeepsHeight) {
  Arenas a;
  const Node scan = a.csv_scan(abc());
  // Select [a, sum(b) as s] under a projection of [s]: local [s, a], input needs b then a.
  std::vector<ExprIR> exprs{col_ir(a.col("a"), "a"),
                            test::alias_ir(a.alias(a.agg(AggregationKind::Sum, a.col("b")), "s"), "s")};
  const Node sel = a.ir.add(IR{ir::Select{scan, std::move(exprs), nullptr, ProjectionOptions{}}});
  // Only s is wanted, but sum(b) alone would give one row, while a gives one row for each input
  // row. Dropping a would change the height of the result.
  const Node root = select_cols(a, sel, {"s"});
  ASSERT_OK(push(a, root));
  const auto* inner = a.ir.get(input_of(a, root)).get_if<ir::Select>();
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->expr.size(), 2u);
  // The needed expression comes first, and the column that keeps the height is added behind it.
  EXPECT_EQ(inner->expr[0].output_name().view(), "s");
  EXPECT_EQ(inner->expr[1].output_name().view(), "a");
  const auto* sp = a.ir.get(inner->input).get_if<ir::SimpleProjection>();
  ASSERT_NE(sp, nullptr);
  // The input columns follow the order of the kept expressions: b for the sum, then a.
  EXPECT_EQ(names_of(*sp->columns), "b,a");
}

TEST(ProjectionPushdownTest, HStackRemovedOrSplit) {
  {
    Arenas a;
    const Node scan = a.csv_scan(abc());
    std::vector<ExprIR> exprs{test::alias_ir(a.alias(a.bin(a.col("a"), Operator::Plus, a.lit_int(1)), "x"), "x")};
    const Node hs = a.ir.add(IR{ir::HStack{scan, std::move(exprs), nullptr, ProjectionOptions{}}});
    // Only b is wanted, so x is never used. Without the HStack its input column a is not needed
    // either.
    const Node root = select_cols(a, hs, {"b"});
    ASSERT_OK(push(a, root));
    const Node below = input_of(a, root);
    ASSERT_EQ(a.ir.get(below).kind(), IRKind::SimpleProjection) << "the HStack is gone";
  }
  {
    Arenas a;
    const Node scan = a.csv_scan(abc());
    std::vector<ExprIR> exprs{test::alias_ir(a.alias(a.bin(a.col("a"), Operator::Plus, a.lit_int(1)), "x"), "x")};
    const Node hs = a.ir.add(IR{ir::HStack{scan, std::move(exprs), nullptr, ProjectionOptions{}}});
    // This time x is wanted, so the HStack stays and its input must deliver a in addition to b.
    const Node root = select_cols(a, hs, {"x", "b"});
    ASSERT_OK(push(a, root));
    const auto* h = a.ir.get(input_of(a, root)).get_if<ir::HStack>();
    ASSERT_NE(h, nullptr);
    // The schema is computed again from the narrowed input, b and a, with the new column x at the
    // end. The Select on top leaves a out.
    EXPECT_EQ(names_of(*h->schema), "b,a,x");
    const auto* sp = a.ir.get(h->input).get_if<ir::SimpleProjection>();
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(names_of(*sp->columns), "b,a");
  }
}

TEST(ProjectionPushdownTest, FilterAndUnion) {
  Arenas a;
  const Node pred = a.bin(a.col("b"), Operator::Eq, a.ex.add(ExprNode{an::Literal{LitValue::string("k")}}));
  const Node filter = a.ir.add(IR{ir::Filter{a.csv_scan(abc()), col_ir(pred, "b")}});
  const Node root = select_cols(a, filter, {"a"});
  ASSERT_OK(push(a, root));
  const Node f = input_of(a, root);
  const auto* sp = a.ir.get(input_of(a, f)).get_if<ir::SimpleProjection>();
  ASSERT_NE(sp, nullptr);
  // a is requested from above and the filter adds b for its predicate, so b is read although the
  // Select does not return it.
  EXPECT_EQ(names_of(*sp->columns), "a,b");

  Arenas u;
  const Node un = u.ir.add(IR{ir::Union{{u.csv_scan(abc()), u.parquet_scan(abc())}, UnionOptions{}}});
  const Node top = select_cols(u, un, {"b", "a"});
  ASSERT_OK(push(u, top));
  const auto* union_node = u.ir.get(input_of(u, top)).get_if<ir::Union>();
  ASSERT_NE(union_node, nullptr);
  for (Node in : union_node->inputs) {
    const auto* p = u.ir.get(in).get_if<ir::SimpleProjection>();
    ASSERT_NE(p, nullptr);
    // Each input gets its own projection with the same column order. Without it the CSV input,
    // which delivers in file order, would give a before b while the Parquet input gives b before
    // a.
    EXPECT_EQ(names_of(*p->columns), "b,a");
  }
}

// GroupBy by b with [sum(a) as s, max(c) as m].
Node group_by_b(Arenas& a) {
  std::vector<ExprIR> keys{col_ir(a.col("b"), "b")};
  std::vector<ExprIR> aggs{test::alias_ir(a.agg(AggregationKind::Sum, a.col("a")), "s"),
                           test::alias_ir(a.agg(AggregationKind::Max, a.col("c")), "m")};
  // The key comes first and the aggregations follow in their order. The schema has to be kept in
  // line with them when one is dropped.
  SchemaRef out = test::schema_of({{"b", DataType::string()}, {"s", DataType::int64()}, {"m", DataType::float64()}});
  return a.ir.add(IR{ir::GroupBy{a.csv_scan(abc()), std::move(keys), std::move(aggs), out, false, nullptr, nullptr}});
}

TEST(ProjectionPushdownTest, GroupByReadsOnlyWhatItsKeysAndAggregationsNeed) {
  {
    // Under a need for s alone, max(c) goes and the scan reads a and b.
    Arenas a;
    const Node root = select_cols(a, group_by_b(a), {"s"});
    ASSERT_OK(push(a, root));
    const auto* g = a.ir.get(input_of(a, root)).get_if<ir::GroupBy>();
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->aggs.size(), 1u);
    EXPECT_EQ(g->aggs[0].output_name().view(), "s");
    // The key stays in the output although only s is wanted, because the groups are formed by it.
    // The Select above removes it.
    EXPECT_EQ(names_of(*g->schema), "b,s");
    const auto* sp = a.ir.get(g->input).get_if<ir::SimpleProjection>();
    ASSERT_NE(sp, nullptr);
    // sum(a) asks for a and the key for b. Nothing reads c once max(c) is gone.
    EXPECT_EQ(names_of(*sp->columns), "a,b");
  }
  {
    // At the root every aggregation stays, and the input is still narrowed: aggregation columns, then keys.
    Arenas a;
    // No node above requests any columns, so both aggregations count as needed.
    const Node root = group_by_b(a);
    ASSERT_OK(push(a, root));
    const auto* g = a.ir.get(root).get_if<ir::GroupBy>();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->aggs.size(), 2u);
    const auto* sp = a.ir.get(g->input).get_if<ir::SimpleProjection>();
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(names_of(*sp->columns), "a,c,b");
  }
}

TEST(FoldProjectionsTest, Shapes) {
  Arenas a;
  const Node scan = a.csv_scan(abc());
  // An aliased column is not converted, and the node is settled.
  std::vector<ExprIR> aliased{test::alias_ir(a.col("a"), "x")};
  // A SimpleProjection carries only a schema of column names. It cannot express that x is read
  // from a, so this has to stay a Select.
  const Node sel = a.ir.add(IR{ir::Select{scan, std::move(aliased), nullptr, ProjectionOptions{}}});
  FoldProjectionsRule rule(false);
  // An empty optional means that the rule left the node as it is.
  ASSERT_OK_AND_ASSIGN(auto r, rule.rewrite_plan(a.ir, a.ex, sel));
  EXPECT_FALSE(r.has_value());
  // A duplicate column is not converted.
  const Node dup = select_cols(a, scan, {"a", "a"});
  ASSERT_OK_AND_ASSIGN(auto d, rule.rewrite_plan(a.ir, a.ex, dup));
  EXPECT_FALSE(d.has_value());
  // Stacked caches add their hit counts, saturating.
  const Node c1 = a.ir.add(IR{ir::Cache{scan, 7, 1}});
  // The sum 1 + 4294967295 does not fit into 32 bits and would wrap around to 0. The rule has to
  // stop at the largest value instead.
  const Node c2 = a.ir.add(IR{ir::Cache{c1, 8, 4294967295u}});
  ASSERT_OK_AND_ASSIGN(auto c, rule.rewrite_plan(a.ir, a.ex, c2));
  ASSERT_TRUE(c.has_value());
  const auto* cache = c->get_if<ir::Cache>();
  EXPECT_EQ(cache->cache_hits, 4294967295u);
  // The merged cache takes the id of the inner one, 7, and not 8.
  EXPECT_EQ(cache->id, 7u);
  // A projection equal to its input's schema is replaced by the input.
  auto full = std::make_shared<Schema>(*abc());
  // The projection lists all of the scan's columns in the scan's order, so it changes nothing and
  // can be dropped.
  const Node same = a.ir.add(IR{ir::SimpleProjection{scan, full}});
  ASSERT_OK_AND_ASSIGN(auto s, rule.rewrite_plan(a.ir, a.ex, same));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->kind(), IRKind::Scan);
  // With select_only, projections are left alone.
  FoldProjectionsRule eager(true);
  // This is the same node that was folded just above, so the different answer comes from the
  // constructor flag alone.
  ASSERT_OK_AND_ASSIGN(auto e, eager.rewrite_plan(a.ir, a.ex, same));
  EXPECT_FALSE(e.has_value());
}

}  // namespace
}  // namespace vexil::plan
