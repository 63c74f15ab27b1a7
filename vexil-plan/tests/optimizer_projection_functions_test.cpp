/// Tests of projection pushdown through plan functions and into hive-partitioned scans.
#include <gtest/gtest.h>

#include <functional>

#include "vexil-plan/dsl/hive_partitions.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/optimizer/projection_pushdown/projection_pushdown.h"
#include "vexil-plan/plans/optimizer/projection_pushdown/rules_internal.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::Arenas;
using test::col_ir;

// Runs projection pushdown on the root and writes the result back to the same slot, so the handle
// stays usable. The pass also reports through count_only, which these tests do not look at.
Status push(Arenas& a, Node root) {
  bool count_only = false;
  IR node = a.ir.take(root);
  VEXIL_ASSIGN_OR_RETURN(IR out, optimize_projections(count_only, std::move(node), a.ir, a.ex));
  a.ir.replace(root, std::move(out));
  return {};
}

// Selects the columns in the order given. That order is the order in which they are requested from
// the plan below.
Node select_cols(Arenas& a, Node input, std::vector<const char*> names) {
  std::vector<ExprIR> exprs;
  for (const char* n : names) exprs.push_back(col_ir(a.col(n), n));
  return a.ir.add(IR{ir::Select{input, std::move(exprs), nullptr, ProjectionOptions{}}});
}

// Keeps two cases apart: a null list means no narrowing and gives "*", while an empty list means
// that no file column is read and gives an empty string.
std::string joined(const std::vector<NameStr>* names) {
  if (names == nullptr) return "*";
  std::string out;
  for (const NameStr& n : *names) out += (out.empty() ? "" : ",") + std::string(n.view());
  return out;
}

std::shared_ptr<const std::vector<NameStr>> names(std::initializer_list<const char*> ns) {
  std::vector<NameStr> out;
  for (const char* n : ns) out.emplace_back(n);
  return std::make_shared<const std::vector<NameStr>>(std::move(out));
}

// The columns the scan at the bottom of the plan under `root` reads.
std::string scan_reads(const Arenas& a, Node root) {
  Node n = root;
  while (true) {
    const IR& node = a.ir.get(n);
    if (const auto* s = node.get_if<ir::Scan>()) return joined(s->file_options.with_columns.get());
    // Where a node has several inputs, the walk follows the last one. The plans in these tests are
    // single chains, so this leads to their only scan.
    std::vector<Node> inputs = get_inputs(node);
    if (inputs.empty()) return "no scan";
    n = inputs.back();
  }
}

SchemaRef abc() {
  return test::schema_of(
      {{"a", DataType::int64()}, {"b", DataType::int64()}, {"c", DataType::int64()}});
}

Node map_over(Arenas& a, Node in, PlanFunction f) {
  return a.ir.add(IR{ir::MapFunction{in, std::make_shared<const PlanFunction>(std::move(f))}});
}

TEST(ProjectionFunctionsTest, NeededColumnsThroughPlanFunctions) {
  // Each case builds its plan in an arena of its own. The field reads is the scan's column list as
  // joined() prints it.
  struct Case {
    const char* name;
    std::function<Node(Arenas&)> build;
    const char* reads;
  };
  const Case cases[] = {
      {"a rename asks for the old name",
       [](Arenas& a) {
         // The Select needs z, which exists only above the rename, so the request is turned into
         // the old name a for the scan.
         return select_cols(
             a,
             map_over(a, a.parquet_scan(abc()), pf::Rename{names({"a"}), names({"z"}), false, {}}),
             {"z"});
       },
       "a"},
      {"a swap asks for the swapped name and keeps both renamed columns",
       [](Arenas& a) {
         // With the swap the a above the function is the b below it, so b is requested first. The
         // column a is then added, because the function still has to find both of its columns:
         // "b,a".
         return select_cols(a,
                            map_over(a, a.parquet_scan(abc()),
                                     pf::Rename{names({"a", "b"}), names({"b", "a"}), true, {}}),
                            {"a"});
       },
       "b,a"},
      {"an explode adds its column",
       [](Arenas& a) {
         // Only a is wanted above, but exploding c decides how many rows come out, so c is read
         // too and follows the needed column.
         return select_cols(a, map_over(a, a.parquet_scan(abc()), pf::Explode{names({"c"}), {}}),
                            {"a"});
       },
       "a,c"},
      {"an opaque function that forbids narrowing reads everything",
       [](Arenas& a) {
         // The fourth field is false here and true in the next case, and it is the only field that
         // differs. With false the function must see its whole input, so the scan is not narrowed.
         return select_cols(
             a,
             map_over(a, a.parquet_scan(abc()),
                      pf::Opaque{nullptr, nullptr, false, false, false, NameStr("udf")}),
             {"a"});
       },
       "*"},
      {"an opaque function that allows narrowing",
       [](Arenas& a) {
         // With the fourth field true the request for b passes through the function to the scan as
         // it is.
         return select_cols(
             a,
             map_over(a, a.parquet_scan(abc()),
                      pf::Opaque{nullptr, nullptr, false, true, false, NameStr("udf")}),
             {"b"});
       },
       "b"},
      {"nothing needed passes a rename unchanged",
       [](Arenas& a) {
         // No Select sits on top, so no columns have been requested. An empty request means that
         // everything is wanted, not that nothing is, and the scan keeps all its columns.
         return map_over(a, a.parquet_scan(abc()),
                         pf::Rename{names({"a"}), names({"z"}), false, {}});
       },
       "*"},
      {"a row index keeps its column above its input",
       [](Arenas& a) {
         // The function itself makes i, and the file has no such column. Asking the scan for it
         // would fail, so only a goes further down.
         return select_cols(
             a, map_over(a, a.parquet_scan(abc()), pf::RowIndex{NameStr("i"), std::nullopt, {}}),
             {"i", "a"});
       },
       "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node root = c.build(a);
    ASSERT_OK(push(a, root));
    EXPECT_EQ(scan_reads(a, root), c.reads);
  }
}

TEST(ProjectionFunctionsTest, OpaqueThatForbidsNarrowingGetsAProjectionAbove) {
  Arenas a;
  const Node root =
      select_cols(a,
                  map_over(a, a.parquet_scan(abc()),
                           pf::Opaque{nullptr, nullptr, false, false, false, NameStr("udf")}),
                  {"a"});
  ASSERT_OK(push(a, root));
  EXPECT_EQ(a.text(root),
            " SELECT [col(\"a\")] FROM\n"
            "  simple \xCF\x80 1/3 [\"a\"]\n"
            "    udf\n"
            "      Parquet SCAN [data.file]\n"
            "      PROJECT */3 COLUMNS");
}

// The scan reads one of its three columns, a projection to a sits below the row index, and i
// appears only in the nodes above that.
TEST(ProjectionFunctionsTest, RowIndexColumnStaysLocal) {
  Arenas a;
  const Node root = select_cols(
      a, map_over(a, a.parquet_scan(abc()), pf::RowIndex{NameStr("i"), std::nullopt, {}}),
      {"i", "a"});
  ASSERT_OK(push(a, root));
  // One of the two needed columns stays local: it is added again above the function.
  EXPECT_EQ(a.text(root),
            " SELECT [col(\"i\"), col(\"a\")] FROM\n"
            "   WITH_COLUMNS:\n"
            "   [col(\"i\")] \n"
            "    ROW_INDEX\n"
            "      simple \xCF\x80 1/1 [\"a\"]\n"
            "        Parquet SCAN [data.file]\n"
            "        PROJECT 1/3 COLUMNS");
}

TEST(ProjectionFunctionsTest, RenameOfNeededColumns) {
  Arenas a;
  // The state starts out needing b and c. The lambda takes it by value, so each call below begins
  // from the same two columns.
  ProjectionState st;
  for (const char* n : {"b", "c"}) want_expr_columns(a.col(n), st, a.ex);
  auto run = [&](ProjectionState s, std::vector<const char*> existing,
                 std::vector<const char*> renamed, bool swap) {
    std::vector<NameStr> e(existing.begin(), existing.end());
    std::vector<NameStr> r(renamed.begin(), renamed.end());
    // Rewrites the needed columns and the set of their names in place, going from the names above
    // a rename to those below it.
    detail::rename_needed_columns(s.needed_columns, s.needed_names, a.ex, e, r, swap);
    std::string out;
    for (Node n : s.needed_columns)
      out += std::string(a.ex.get(n).get_if<an::Column>()->name.view()) + ",";
    // The list and the name set have to stay in step. A name missing from one of them would show
    // up as a difference in size.
    EXPECT_EQ(s.needed_names.size(), s.needed_columns.size());
    return out;
  };
  // The b above the rename was a below it, so the need for b becomes a, and c is not touched.
  EXPECT_EQ(run(st, {"a"}, {"b"}, false), "a,c,");
  // The swap maps b to a. Only needed columns are rewritten here, so the other half of the pair is
  // not added as it is in the swap case of the pushdown test.
  EXPECT_EQ(run(st, {"a", "b"}, {"b", "a"}, true), "a,c,");
  // Chained pairs: each needed column is rewritten once.
  EXPECT_EQ(run(st, {"a", "b"}, {"b", "c"}, false), "a,b,");
  // The pair names no needed column, so both stay as they were.
  EXPECT_EQ(run(st, {"x"}, {"y"}, false), "b,c,");
}

// A Parquet scan of hive-partitioned files whose reader schema places the partition columns
// between the file columns.
Node hive_scan(Arenas& a) {
  // The positions in this schema are a 0, year 1, b 2 and month 3. The expected output orders
  // further down follow from them.
  auto reader = test::schema_of({{"a", DataType::int64()},
                                 {"year", DataType::int64()},
                                 {"b", DataType::int64()},
                                 {"month", DataType::int64()}});
  const Node s = a.parquet_scan(reader);
  auto& scan = *a.ir.get_mut(s).get_if<ir::Scan>();
  // The partition values come from the directory names, so the two paths give two partitions, each
  // with a year and a month.
  auto parts =
      parse_hive_partitions({"r/year=2023/month=1/f.parquet", "r/year=2024/month=2/f.parquet"}, 0,
                            nullptr, *reader, false);
  // ASSERT macros return without a value and can only be used in functions returning void. This
  // one returns a Node, so it has to use EXPECT.
  EXPECT_TRUE(parts.has_value());
  scan.hive_parts = *parts;
  return s;
}

TEST(ProjectionFunctionsTest, HiveScansAreNarrowedInReaderOrder) {
  // needed is the order of the Select, reads the columns taken from the files, output the scan's
  // output schema, and hive the partition columns left in each part.
  struct Case {
    std::vector<const char*> needed;
    const char* reads;
    const char* output;
    const char* hive;
  };
  // File columns keep the requested order and partition columns are placed among them by reader
  // position. In the third case the file columns are b, a and the partition columns year, month:
  // year (1) goes before b (2), then a (0) goes before month (3), giving year,b,a,month.
  const Case cases[] = {
      {{"month", "a"}, "a", "a,month", "month"},
      {{"b", "year"}, "b", "year,b", "year"},
      {{"month", "year", "b", "a"}, "b,a", "year,b,a,month", "year,month"},
      {{"month"}, "", "month", "month"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    Arenas a;
    const Node scan = hive_scan(a);
    const Node root = select_cols(a, scan, c.needed);
    ASSERT_OK(push(a, root));
    const auto* s = a.ir.get(scan).get_if<ir::Scan>();
    // The pass may put a projection into the slot that held the scan. The scan is then found by
    // walking down from the Select's input.
    if (s == nullptr) {
      // The scan moved under a projection.
      Node n = a.ir.get(root).get_if<ir::Select>()->input;
      while (a.ir.get(n).get_if<ir::Scan>() == nullptr) n = get_inputs(a.ir.get(n)).back();
      s = a.ir.get(n).get_if<ir::Scan>();
    }
    EXPECT_EQ(joined(s->file_options.with_columns.get()), c.reads);
    EXPECT_EQ(test::names_of(*s->output_schema), c.output);
    // The parts have to lose the same partition columns as the scan's output, so each of them is
    // checked.
    for (const HivePartitions& p : *s->hive_parts)
      EXPECT_EQ(test::names_of(*p.stats.schema), c.hive);
  }
  // Nothing needed: the file columns are the reader's columns that are not partition columns.
  Arenas a;
  // Here the scan is the root, so no node above it requests any columns.
  const Node scan = hive_scan(a);
  ASSERT_OK(push(a, scan));
  const auto& s = *a.ir.get(scan).get_if<ir::Scan>();
  // The list is filled in although nothing was requested, because year and month come from the
  // paths and are not read from the files.
  EXPECT_EQ(joined(s.file_options.with_columns.get()), "a,b");
  EXPECT_EQ(s.output_schema, nullptr);
}

}  // namespace
}  // namespace vexil::plan
