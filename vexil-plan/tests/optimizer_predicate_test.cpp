/// Tests of predicate pushdown: the predicate map, eligibility, the strategies and the scan rules.
#include <gtest/gtest.h>

#include "vexil-plan/plans/optimizer/predicate_pushdown/eligibility.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_pushdown.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::Arenas;
using test::col_ir;

// Keys in the predicate map join their column names with these bytes. The tests compare whole
// keys, so this constant must stay equal, byte for byte, to the separator that leaf_names_key
// writes.
const std::string kSep = "\xF0\x9D\x85\xBA";

SchemaRef abc() {
  return test::schema_of(
      {{"a", DataType::int64()}, {"b", DataType::int64()}, {"c", DataType::int64()}});
}

// Builds the predicate c > v. The expression is given the output name c as well, so its name and
// the one column it reads agree.
ExprIR gt(Arenas& a, const char* c, int64_t v) {
  return col_ir(a.bin(a.col(c), Operator::Gt, a.lit_int(v)), c);
}

// Takes the root out of its arena slot, runs the pass on it and stores the result in the same
// slot, so the caller's handle then names the new top of the plan. On an error the macro returns
// before the replacement, so callers wrap this in ASSERT_OK and only then read the plan.
Status push(Arenas& a, Node root) {
  PredicatePass pass;
  IR node = a.ir.take(root);
  VEXIL_ASSIGN_OR_RETURN(IR out, run_predicate_pushdown(pass, std::move(node), a.ir, a.ex));
  a.ir.replace(root, std::move(out));
  return {};
}

TEST(PredicateMapTest, KeysAndMerging) {
  Arenas a;
  EXPECT_EQ(leaf_names_key(gt(a, "a", 1).node(), a.ex).view(), "a");
  const Node ab = a.bin(a.col("a"), Operator::Gt, a.col("b"));
  EXPECT_EQ(leaf_names_key(ab, a.ex).view(), "a" + kSep + "b");
  // len() > 1 reads no column, so there is no name to use and the key is the separator alone.
  EXPECT_EQ(leaf_names_key(a.bin(a.len(), Operator::Gt, a.lit_int(1)), a.ex).view(), kSep);
  EXPECT_TRUE(leaf_key_contains("a" + kSep + "b", "b"));
  // Names are matched whole: the key for a and b holds both letters but no column called ab.
  EXPECT_FALSE(leaf_key_contains("a" + kSep + "b", "ab"));
  EXPECT_TRUE(leaf_key_contains("a", "a"));

  PredicateMap map;
  EXPECT_EQ(fresh_predicate_key(map).view(), kSep);
  const ExprIR first = gt(a, "a", 1);
  const ExprIR second = gt(a, "a", 5);
  // Both predicates read only a, so both get the key "a". The second add finds the first entry and
  // combines with it, which leaves one entry holding (a > 5) and (a > 1).
  add_predicate(map, first, a.ex);
  add_predicate(map, second, a.ex);
  ASSERT_EQ(map.size(), 1u);
  const auto* both = a.ex.get(map.at("a").node()).get_if<an::BinaryOp>();
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->op, Operator::And);
  EXPECT_EQ(both->left, second.node());  // the newcomer on the left
  EXPECT_EQ(both->right, first.node());

  // Occupies the key that an empty map would hand out, so the next fresh key has to differ and
  // still start with the separator.
  map.emplace(NameStr(kSep), gt(a, "b", 0));
  const NameStr fresh = fresh_predicate_key(map);
  EXPECT_FALSE(map.contains(fresh.view()));
  EXPECT_TRUE(fresh.view().starts_with(kSep));

  // With nothing pushed and nothing on the scan the result is empty. With only an existing
  // predicate that same node comes back, not wrapped in a new And.
  EXPECT_FALSE(merge_scan_predicate(PredicateMap{}, std::nullopt, a.ex).has_value());
  const ExprIR existing = gt(a, "c", 3);
  auto kept = merge_scan_predicate(PredicateMap{}, existing, a.ex);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ(kept->node(), existing.node());
}

// judge_pushdown takes a projection's expressions first and a filter's predicate second, and each
// call here fills just one of the two. The map holds the predicates that wait to be pushed past
// that node.
TEST(EligibilityTest, Verdicts) {
  Arenas a;
  // One stack serves every call below. Each call has to leave it empty for the next one, which the
  // last check of this test confirms.
  NodeStack scratch;
  PredicateMap map;
  add_predicate(map, gt(a, "x", 1), a.ex);
  add_predicate(map, gt(a, "y", 1), a.ex);
  // A Filter comparing a column with a literal lets everything pass.
  const ExprIR simple[] = {gt(a, "a", 1)};
  EXPECT_EQ(judge_pushdown({}, simple, map, a.ex, scratch).verdict.kind, PushVerdict::Kind::PushAll);
  // An aggregation in the filter's predicate stops everything.
  const ExprIR with_agg[] = {col_ir(a.bin(a.agg(AggregationKind::Sum, a.col("a")), Operator::Gt, a.lit_int(1)), "a")};
  EXPECT_EQ(judge_pushdown({}, with_agg, map, a.ex, scratch).verdict.kind, PushVerdict::Kind::KeepAll);
  // A projection computing y = x + 1: the predicate on y stays, the one on x passes.
  const ExprIR proj[] = {col_ir(a.col("x"), "x"),
                         test::alias_ir(a.alias(a.bin(a.col("x"), Operator::Plus, a.lit_int(1)), "y"), "y")};
  PushJudgement j = judge_pushdown(proj, {}, map, a.ex, scratch);
  // y does not exist below the projection, since it is computed there as x + 1, so a predicate on
  // y cannot be evaluated any lower.
  ASSERT_EQ(j.verdict.kind, PushVerdict::Kind::KeepListed);
  ASSERT_EQ(j.verdict.keys.size(), 1u);
  EXPECT_EQ(j.verdict.keys[0].view(), "y");
  // A projection renaming x to z reports the alias.
  const ExprIR rename[] = {test::alias_ir(a.col("x"), "z")};
  PushJudgement r = judge_pushdown(rename, {}, map, a.ex, scratch);
  EXPECT_EQ(r.verdict.kind, PushVerdict::Kind::PushAll);
  ASSERT_TRUE(r.alias_sources.contains("z"));
  // The map goes from the output name to the input name. A predicate on z can be rewritten to read
  // x with it before moving below the projection.
  EXPECT_EQ(r.alias_sources.at("z").view(), "x");
  // Windows partitioned by {a, b} and {b, c}: only predicates on b pass; {a} and {c} block all.
  auto window = [&](std::initializer_list<const char*> keys) {
    std::vector<Node> parts;
    for (const char* k : keys) parts.push_back(a.col(k));
    // Each window is sum(v) over the given partition columns.
    return a.ex.add(ExprNode{an::Window{a.agg(AggregationKind::Sum, a.col("v")), parts, std::nullopt, {}}});
  };
  PredicateMap wm;
  add_predicate(wm, gt(a, "b", 1), a.ex);
  add_predicate(wm, gt(a, "a", 1), a.ex);
  const ExprIR wins[] = {test::alias_ir(window({"a", "b"}), "w1"), test::alias_ir(window({"b", "c"}), "w2")};
  // The sets {a, b} and {b, c} share only b. A predicate on b removes whole partitions of both
  // windows and leaves the other sums alone. One on a would take single rows out of the {b, c}
  // partitions and change their sums, so it is listed as staying.
  PushJudgement w = judge_pushdown(wins, {}, wm, a.ex, scratch);
  ASSERT_EQ(w.verdict.kind, PushVerdict::Kind::KeepListed);
  EXPECT_EQ(w.verdict.keys[0].view(), "a");
  const ExprIR disjoint[] = {test::alias_ir(window({"a"}), "w1"), test::alias_ir(window({"c"}), "w2")};
  // {a} and {c} share no column, so any predicate would cut into the partitions of at least one
  // window.
  EXPECT_EQ(judge_pushdown(disjoint, {}, wm, a.ex, scratch).verdict.kind, PushVerdict::Kind::KeepAll);
  EXPECT_TRUE(scratch.empty());
}

TEST(PredicatePushdownTest, FilterEndsInCsvScan) {
  Arenas a;
  const Node scan = a.csv_scan(abc());
  const Node f1 = a.ir.add(IR{ir::Filter{scan, gt(a, "a", 1)}});
  const Node root = a.ir.add(IR{ir::Filter{f1, gt(a, "a", 5)}});
  ASSERT_OK(push(a, root));
  // The root slot, which held the outer Filter, now holds the Scan itself.
  const auto* s = a.ir.get(root).get_if<ir::Scan>();
  ASSERT_NE(s, nullptr) << "both Filters are gone";
  ASSERT_TRUE(s->predicate.has_value());
  // Both comparisons read a, so they were merged under one key on the way down and reach the scan
  // as a single And.
  const auto* both = a.ex.get(s->predicate->node()).get_if<an::BinaryOp>();
  ASSERT_NE(both, nullptr);
  EXPECT_EQ(both->op, Operator::And);
}

TEST(PredicatePushdownTest, ScanWithLimitOrAddedColumnsKeepsFilterAbove) {
  // One scan setup with a Filter on top. The flags choose the format and the limit, and column
  // chooses what the Filter reads.
  struct Case {
    const char* what;
    bool parquet;
    bool slice;
    bool n_rows;
    const char* column;  // predicate column
    // True when the Scan should take the Filter's place at the root, false when the Filter should
    // stay there and the Scan get no predicate.
    bool into_scan;
  };
  const Case cases[] = {
      {"csv plain", false, false, false, "a", true},
      {"csv slice", false, true, false, "a", false},
      // The slice is the one carrier of a row limit: a count left in the reader options is not.
      {"csv row count in the reader options only", false, false, true, "a", true},
      {"csv row index", false, false, false, "idx", false},
      {"parquet row index", true, false, false, "idx", true},
      {"file path column", true, false, false, "path", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Arenas a;
    auto schema = test::schema_of({{"idx", DataType::uint32()}, {"a", DataType::int64()},
                                   {"path", DataType::string()}});
    ir::Scan s = Arenas::scan_of(schema, c.parquet);
    // Every case has a row index and a file path column. They matter only when the predicate reads
    // them: "csv plain" has both and still pushes its predicate on a.
    s.file_options.row_index = RowIndex{NameStr("idx"), 0};
    s.file_options.include_file_paths = NameStr("path");
    // Limit and filter do not commute: the matches among the first 10 rows are not the first 10
    // matching rows. The predicate therefore has to run after the slice.
    if (c.slice) s.file_options.slice = std::pair<int64_t, uint64_t>{0, 10};
    // std::get throws if the scan is not CSV, so n_rows may only be set in a case where parquet is
    // false.
    if (c.n_rows) std::get<ScanKind::Csv>(s.scan_type.v).options.n_rows = 10;
    const Node root = a.ir.add(IR{ir::Filter{a.ir.add(IR{std::move(s)}), gt(a, c.column, 1)}});
    ASSERT_OK(push(a, root));
    if (c.into_scan) {
      const auto* scan = a.ir.get(root).get_if<ir::Scan>();
      ASSERT_NE(scan, nullptr);
      EXPECT_TRUE(scan->predicate.has_value());
    } else {
      const auto* f = a.ir.get(root).get_if<ir::Filter>();
      ASSERT_NE(f, nullptr);
      const auto* scan = a.ir.get(f->input).get_if<ir::Scan>();
      ASSERT_NE(scan, nullptr);
      EXPECT_FALSE(scan->predicate.has_value());
    }
  }
}

TEST(PredicatePushdownTest, StopsAtSliceAndCachePassesUnion) {
  {
    Arenas a;
    // Filtering below the slice would choose five other rows: it would take the first five that
    // match, not the matches among the first five.
    const Node slice = a.ir.add(IR{ir::Slice{a.csv_scan(abc()), 0, 5}});
    const Node root = a.ir.add(IR{ir::Filter{slice, gt(a, "a", 1)}});
    ASSERT_OK(push(a, root));
    const auto* f = a.ir.get(root).get_if<ir::Filter>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(a.ir.get(f->input).kind(), IRKind::Slice);
  }
  {
    Arenas a;
    // The filter on b belongs to the cached plan and the one on a lies outside it. Moving the
    // outer one in would change what the cache holds for every reader of it.
    const Node inner = a.ir.add(IR{ir::Filter{a.csv_scan(abc()), gt(a, "b", 1)}});
    const Node cache = a.ir.add(IR{ir::Cache{inner, 1, 1}});
    const Node root = a.ir.add(IR{ir::Filter{cache, gt(a, "a", 1)}});
    ASSERT_OK(push(a, root));
    const auto* f = a.ir.get(root).get_if<ir::Filter>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(a.ir.get(f->input).kind(), IRKind::Cache);
    // The cached plan is still reached through the same handle. Its own filter stays a Filter
    // node, although a CSV scan that could take it lies right below.
    EXPECT_EQ(a.ir.get(inner).kind(), IRKind::Filter) << "filters in the cached plan stay";
  }
  {
    Arenas a;
    auto ab = test::schema_of({{"a", DataType::int64()}, {"b", DataType::int64()}});
    // Besides a this schema has c. What counts for the test is that it lacks b, the column of the
    // predicate.
    auto a_only = test::schema_of({{"a", DataType::int64()}, {"c", DataType::int64()}});
    const Node u = a.ir.add(IR{ir::Union{{a.parquet_scan(ab), a.parquet_scan(a_only)}, UnionOptions{}}});
    const Node root = a.ir.add(IR{ir::Filter{u, gt(a, "b", 1)}});
    ASSERT_OK(push(a, root));
    // The predicate goes into the input that has b and stays above for the other.
    const auto* f = a.ir.get(root).get_if<ir::Filter>();
    ASSERT_NE(f, nullptr);
    const auto* un = a.ir.get(f->input).get_if<ir::Union>();
    ASSERT_NE(un, nullptr);
    // Rows of the first input meet b > 1 twice, in the scan and again above the union, which does
    // not change the result.
    EXPECT_TRUE(a.ir.get(un->inputs[0]).get_if<ir::Scan>()->predicate.has_value());
    EXPECT_FALSE(a.ir.get(un->inputs[1]).get_if<ir::Scan>()->predicate.has_value());
  }
}

TEST(PredicatePushdownTest, AliasIsRenamedThroughSelect) {
  Arenas a;
  const Node scan = a.parquet_scan(abc());
  // The Select has the single output z, read from a. The scan knows no z, so the predicate z > 1
  // has to become a > 1 before it gets there.
  std::vector<ExprIR> exprs{test::alias_ir(a.col("a"), "z")};
  const Node sel = a.ir.add(IR{ir::Select{scan, std::move(exprs), test::schema_of({{"z", DataType::int64()}}), ProjectionOptions{}}});
  const Node root = a.ir.add(IR{ir::Filter{sel, gt(a, "z", 1)}});
  ASSERT_OK(push(a, root));
  const auto* s = a.ir.get(root).get_if<ir::Select>();
  ASSERT_NE(s, nullptr);
  const auto* scan_node = a.ir.get(s->input).get_if<ir::Scan>();
  ASSERT_TRUE(scan_node->predicate.has_value());
  const auto* cmp = a.ex.get(scan_node->predicate->node()).get_if<an::BinaryOp>();
  ASSERT_NE(cmp, nullptr);
  // The left side of the comparison in the scan now names the source column.
  EXPECT_EQ(a.ex.get(cmp->left).get_if<an::Column>()->name.view(), "a");
}

// A walk that revisits the chain per filter would not finish here (the sanitizer build runs it too).
TEST(PredicatePushdownTest, HundredThousandChainedFiltersEndInTheScan) {
  Arenas a;
  Node n = a.csv_scan(abc());
  // All the filters read a and differ only in their literal, so they meet under one key and a
  // single predicate collects 100,000 comparisons.
  for (int i = 0; i < 100'000; ++i) n = a.ir.add(IR{ir::Filter{n, gt(a, "a", i)}});
  ASSERT_OK(push(a, n));
  // n is the handle of the topmost Filter, whose slot holds the scan after the push.
  const auto* s = a.ir.get(n).get_if<ir::Scan>();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->predicate.has_value());
}

}  // namespace
}  // namespace vexil::plan
