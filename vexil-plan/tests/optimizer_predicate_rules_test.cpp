/// Tests of predicate pushdown through group-bys, distinct steps, plan functions and renames.
#include <gtest/gtest.h>

#include <functional>

#include "vexil-core/datatypes/any_value.h"
#include "vexil-plan/dsl/hive_partitions.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/node_rules_internal.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_pushdown.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::Arenas;
using test::col_ir;

const std::string kSep = "\xF0\x9D\x85\xBA";

SchemaRef gxy() {
  return test::schema_of(
      {{"g", DataType::int64()}, {"x", DataType::int64()}, {"y", DataType::int64()}});
}

Node gt(Arenas& a, const char* c, int64_t v) { return a.bin(a.col(c), Operator::Gt, a.lit_int(v)); }

Node filter(Arenas& a, Node in, Node pred) {
  return a.ir.add(IR{ir::Filter{in, col_ir(pred, "p")}});
}

Node sum_by_g(Arenas& a, Node in) {
  return a.group_by(in, {col_ir(a.col("g"), "g")},
                    {test::alias_ir(a.agg(AggregationKind::Sum, a.col("x")), "s")});
}

Node distinct(Arenas& a, Node in, KeepRule keep, std::vector<NameStr> subset = {}) {
  DistinctOptionsIR o;
  o.keep_strategy = keep;
  if (!subset.empty()) o.subset = std::make_shared<const std::vector<NameStr>>(std::move(subset));
  return a.ir.add(IR{ir::Distinct{in, o}});
}

Node map_over(Arenas& a, Node in, PlanFunction f) {
  return a.ir.add(IR{ir::MapFunction{in, std::make_shared<const PlanFunction>(std::move(f))}});
}

std::shared_ptr<const std::vector<NameStr>> names(std::initializer_list<const char*> ns) {
  std::vector<NameStr> out;
  for (const char* n : ns) out.emplace_back(n);
  return std::make_shared<const std::vector<NameStr>>(std::move(out));
}

Status push(Arenas& a, Node root) {
  PredicatePass pass;
  IR node = a.ir.take(root);
  VEXIL_ASSIGN_OR_RETURN(IR out, run_predicate_pushdown(pass, std::move(node), a.ir, a.ex));
  a.ir.replace(root, std::move(out));
  return {};
}

struct Case {
  const char* name;
  std::function<Node(Arenas&)> build;
  const char* expected;
};

TEST(PredicatePushdownRulesTest, Table) {
  const Case cases[] = {
      {"a key predicate passes the group-by",
       [](Arenas& a) { return filter(a, sum_by_g(a, a.parquet_scan(gxy())), gt(a, "g", 3)); },
       "AGGREGATE\n"
       "\t[col(\"x\").sum().alias(\"s\")] BY [col(\"g\")] FROM\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS\n"
       "  SELECTION: [(col(\"g\")) > (dyn int: 3)]"},
      {"a predicate on the aggregate stays above",
       [](Arenas& a) { return filter(a, sum_by_g(a, a.parquet_scan(gxy())), gt(a, "s", 3)); },
       "FILTER [(col(\"s\")) > (dyn int: 3)] FROM\n"
       "  AGGREGATE\n"
       "  \t[col(\"x\").sum().alias(\"s\")] BY [col(\"g\")] FROM\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a predicate on a key and another column stays above",
       [](Arenas& a) {
         return filter(a, sum_by_g(a, a.parquet_scan(gxy())),
                       a.bin(a.col("g"), Operator::Gt, a.col("s")));
       },
       "FILTER [(col(\"g\")) > (col(\"s\"))] FROM\n"
       "  AGGREGATE\n"
       "  \t[col(\"x\").sum().alias(\"s\")] BY [col(\"g\")] FROM\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a row-count predicate stays above",
       [](Arenas& a) {
         return filter(a, sum_by_g(a, a.parquet_scan(gxy())),
                       a.bin(a.len(), Operator::Gt, a.lit_int(1)));
       },
       "FILTER [(len()) > (dyn int: 1)] FROM\n"
       "  AGGREGATE\n"
       "  \t[col(\"x\").sum().alias(\"s\")] BY [col(\"g\")] FROM\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a predicate on a computed key stays above",
       [](Arenas& a) {
         const Node g = a.group_by(a.parquet_scan(gxy()),
                                   {col_ir(a.bin(a.col("g"), Operator::Plus, a.lit_i32(1)), "g")},
                                   {test::alias_ir(a.agg(AggregationKind::Sum, a.col("x")), "s")});
         return filter(a, g, gt(a, "g", 3));
       },
       "FILTER [(col(\"g\")) > (dyn int: 3)] FROM\n"
       "  AGGREGATE\n"
       "  \t[col(\"x\").sum().alias(\"s\")] BY [[(col(\"g\")) + (1)]] FROM\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"a group-by with a slice keeps every predicate above and its input is optimised",
       [](Arenas& a) {
         const Node g = sum_by_g(a, filter(a, a.parquet_scan(gxy()), gt(a, "y", 0)));
         auto o = std::make_shared<GroupbyOptions>();
         o->slice = SliceArgs{0, 2};
         a.ir.get_mut(g).get_if<ir::GroupBy>()->options = o;
         return filter(a, g, gt(a, "g", 3));
       },
       "FILTER [(col(\"g\")) > (dyn int: 3)] FROM\n"
       "  AGGREGATE\n"
       "  \t[col(\"x\").sum().alias(\"s\")] BY [col(\"g\")] FROM\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS\n"
       "    SELECTION: [(col(\"y\")) > (dyn int: 0)]"},
      {"a distinct over all columns keeping the first lets everything pass",
       [](Arenas& a) {
         return filter(a, distinct(a, a.parquet_scan(gxy()), KeepRule::First), gt(a, "x", 1));
       },
       "UNIQUE[maintain_order: false, keep_strategy: First] BY None\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS\n"
       "  SELECTION: [(col(\"x\")) > (dyn int: 1)]"},
      {"a distinct on a subset keeps predicates on other columns",
       [](Arenas& a) {
         const Node d = distinct(a, a.parquet_scan(gxy()), KeepRule::Last, {NameStr("g")});
         return filter(a, filter(a, d, gt(a, "g", 1)), a.bin(a.col("g"), Operator::Gt, a.col("x")));
       },
       "FILTER [(col(\"g\")) > (col(\"x\"))] FROM\n"
       "  UNIQUE[maintain_order: false, keep_strategy: Last] BY Some([\"g\"])\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS\n"
       "    SELECTION: [(col(\"g\")) > (dyn int: 1)]"},
      {"a distinct keeping any row lets element-wise predicates pass",
       [](Arenas& a) {
         const Node d = distinct(a, a.parquet_scan(gxy()), KeepRule::Any, {NameStr("g")});
         return filter(a, d, gt(a, "x", 1));
       },
       "UNIQUE[maintain_order: false, keep_strategy: Any] BY Some([\"g\"])\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS\n"
       "  SELECTION: [(col(\"x\")) > (dyn int: 1)]"},
      {"a predicate on an exploded column stays above",
       [](Arenas& a) {
         const Node e = map_over(a, a.parquet_scan(gxy()), pf::Explode{names({"x"}), {}});
         return filter(a, filter(a, e, gt(a, "x", 1)), gt(a, "g", 1));
       },
       "FILTER [(col(\"x\")) > (dyn int: 1)] FROM\n"
       "  EXPLODE\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS\n"
       "    SELECTION: [(col(\"g\")) > (dyn int: 1)]"},
      {"a predicate on a new name reaches the input under the old one",
       [](Arenas& a) {
         const Node r =
             map_over(a, a.parquet_scan(gxy()), pf::Rename{names({"x"}), names({"z"}), false, {}});
         return filter(a, r, gt(a, "z", 1));
       },
       "RENAME\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */3 COLUMNS\n"
       "  SELECTION: [(col(\"x\")) > (dyn int: 1)]"},
      {"a row index stops every predicate",
       [](Arenas& a) {
         return filter(
             a, map_over(a, a.parquet_scan(gxy()), pf::RowIndex{NameStr("i"), std::nullopt, {}}),
             gt(a, "x", 1));
       },
       "FILTER [(col(\"x\")) > (dyn int: 1)] FROM\n"
       "  ROW_INDEX\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS"},
      {"an opaque function without pushdown stops predicates, those below still move",
       [](Arenas& a) {
         const Node below = filter(a, a.parquet_scan(gxy()), gt(a, "y", 0));
         const Node f =
             map_over(a, below, pf::Opaque{nullptr, nullptr, false, false, false, NameStr("udf")});
         return filter(a, f, gt(a, "x", 1));
       },
       "FILTER [(col(\"x\")) > (dyn int: 1)] FROM\n"
       "  udf\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */3 COLUMNS\n"
       "    SELECTION: [(col(\"y\")) > (dyn int: 0)]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node root = c.build(a);
    ASSERT_OK(push(a, root));
    EXPECT_EQ(a.text(root), c.expected);
  }
}

TEST(PredicatePushdownRulesTest, AnyLeafColumnFindsColumnsAtAnyDepth) {
  Arenas a;
  const Node deep = a.bin(a.alias(a.bin(a.lit_int(1), Operator::Plus, a.col("b")), "t"),
                          Operator::Gt, a.agg(AggregationKind::Sum, a.col("c")));
  std::vector<std::string> seen;
  EXPECT_TRUE(any_leaf_column(deep, a.ex, [&](const NameStr& n) {
    seen.emplace_back(n.view());
    return n == "c";
  }));
  EXPECT_EQ(seen, (std::vector<std::string>{"b", "c"}));
  EXPECT_FALSE(any_leaf_column(a.lit_int(3), a.ex, [](const NameStr&) { return true; }));
}

// The leaf names of each predicate left in the map, by key, after a rename.
std::vector<std::string> keyed_leaves(const PredicateMap& map, const Arenas& a) {
  std::vector<std::string> out;
  for (const auto& [key, pred] : map) {
    std::string leaves;
    any_leaf_column(pred.node(), a.ex, [&](const NameStr& n) {
      leaves += std::string(n.view()) + ",";
      return false;
    });
    out.push_back(std::string(key.view()) + ":" + leaves);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PredicatePushdownRulesTest, RenameRewritesPredicatesToTheNamesBelow) {
  struct RenameCase {
    const char* name;
    std::vector<const char*> existing;
    std::vector<const char*> renamed;
    std::vector<std::vector<const char*>> predicates;  // leaf columns of each predicate
    std::vector<std::string> below;
    size_t kept;
  };
  const RenameCase cases[] = {
      {"a to b", {"a"}, {"b"}, {{"b"}}, {"a:a,"}, 0},
      {"other columns pass unchanged", {"a"}, {"b"}, {{"c"}}, {"c:c,"}, 0},
      {"a name the rename takes away stays above", {"a"}, {"b"}, {{"a"}, {"b"}}, {"a:a,"}, 1},
      {"a two-column predicate follows its renamed column",
       {"a"},
       {"b"},
       {{"b", "c"}},
       {"a" + kSep + "c:a,c,"},
       0},
      {"a swap", {"a", "b"}, {"b", "a"}, {{"a"}}, {"b:b,"}, 0},
      {"a chain: c came from b", {"a", "b"}, {"b", "c"}, {{"c"}}, {"b:b,"}, 0},
      {"a chain: b came from a", {"a", "b"}, {"b", "c"}, {{"b"}}, {"a:a,"}, 0},
      {"a chain listed the other way", {"b", "a"}, {"c", "b"}, {{"c"}}, {"b:b,"}, 0},
      {"the longer list's extra names are ignored", {"a", "x"}, {"b"}, {{"x"}}, {"x:x,"}, 0},
  };
  for (const RenameCase& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    PredicateMap map;
    for (const auto& leaves : c.predicates) {
      Node p = gt(a, leaves[0], 1);
      for (size_t i = 1; i < leaves.size(); ++i) p = a.bin(p, Operator::And, gt(a, leaves[i], 1));
      add_predicate(map, col_ir(p, leaves[0]), a.ex);
    }
    std::vector<NameStr> existing(c.existing.begin(), c.existing.end());
    std::vector<NameStr> renamed(c.renamed.begin(), c.renamed.end());
    ASSERT_OK_AND_ASSIGN(std::vector<ExprIR> kept,
                         detail::push_through_rename(map, a.ex, existing, renamed));
    EXPECT_EQ(kept.size(), c.kept);
    EXPECT_EQ(keyed_leaves(map, a), c.below);
  }
  Arenas a;
  PredicateMap empty;
  const NameStr x("a"), y("b");
  ASSERT_OK_AND_ASSIGN(std::vector<ExprIR> kept,
                       detail::push_through_rename(empty, a.ex, {&x, 1}, {&y, 1}));
  EXPECT_TRUE(kept.empty());
  EXPECT_TRUE(empty.empty());
}

// Answers from the first partition value of each file: files whose year is listed may match.
class YearChecker final : public io::StatsChecker, public IoPredicate {
 public:
  explicit YearChecker(std::vector<std::string> years) : years_(std::move(years)) {}
  Result<bool> may_match(const io::BatchStats& stats) const override {
    std::optional<Series> v = stats.stats.at(0).single_min_value();
    if (!v) return true;
    const std::string text = any_value_debug(v->get_value_unchecked(0));
    return std::any_of(years_.begin(), years_.end(),
                       [&](const std::string& y) { return text.find(y) != std::string::npos; });
  }
  const io::StatsChecker* as_stats_checker() const override { return this; }

 private:
  std::vector<std::string> years_;
};

TEST(PredicatePushdownRulesTest, HiveFilesThatCannotMatchAreSkipped) {
  struct Case {
    std::vector<std::string> matching;
    size_t files_left;  // 0: the scan became an empty frame
  };
  const std::vector<std::string> paths = {"r/year=2021/f.parquet", "r/year=2022/f.parquet",
                                          "r/year=2023/f.parquet"};
  for (const Case& c : {Case{{"2021", "2022", "2023"}, 3}, Case{{"2022"}, 1}, Case{{}, 0}}) {
    SCOPED_TRACE(c.files_left);
    Arenas a;
    auto reader = test::schema_of({{"x", DataType::int64()}, {"year", DataType::int64()}});
    const Node scan = a.parquet_scan(reader);
    auto& s = *a.ir.get_mut(scan).get_if<ir::Scan>();
    s.sources = ScanInputs::paths(paths);
    ASSERT_OK_AND_ASSIGN(s.hive_parts, parse_hive_partitions(paths, 0, nullptr, *reader, false));
    const Node root = filter(a, scan, gt(a, "year", 2021));
    PredicatePass pass;
    auto checker = std::make_shared<const YearChecker>(c.matching);
    pass.io_predicate_hook = [&](const ExprIR&, NodeArena<ExprNode>&, const Schema&) {
      return checker;
    };
    IR node = a.ir.take(root);
    ASSERT_OK_AND_ASSIGN(IR out, run_predicate_pushdown(pass, std::move(node), a.ir, a.ex));
    if (c.files_left == 0) {
      const auto* d = out.get_if<ir::DataFrameScan>();
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(d->df->height(), 0u);
      EXPECT_EQ(test::names_of(*d->df->schema()), "x,year");
      continue;
    }
    const auto* kept = out.get_if<ir::Scan>();
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->sources.len(), c.files_left);
    EXPECT_EQ(kept->hive_parts->size(), c.files_left);
    EXPECT_TRUE(kept->predicate.has_value());
  }
}

}  // namespace
}  // namespace vexil::plan
