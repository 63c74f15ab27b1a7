/// Tests of the count shortcut and of the row-count estimates of plan nodes.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/ir/row_estimates.h"
#include "vexil-plan/plans/optimizer/count_star.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::alias_ir;
using test::Arenas;
using test::col_ir;

// The one schema behind all scans here. Estimates and counts do not depend on its types, but the
// predicates below refer to both `a` and `b`.
SchemaRef ab() { return test::schema_of({{"a", DataType::int64()}, {"b", DataType::int64()}}); }

// Builds a scan with the default source and then swaps its sources in place, so the node keeps its
// index and the rest of its setup.
Node scan_of(Arenas& a, bool parquet, ScanInputs sources) {
  const Node s = parquet ? a.parquet_scan(ab()) : a.csv_scan(ab());
  a.ir.get_mut(s).get_if<ir::Scan>()->sources = std::move(sources);
  return s;
}

// Builds a Select whose only expression is a row count, the pattern that the shortcut looks for.
// Without an alias the output is called "len"; with one, the name has to appear both in the
// expression and in the schema, or the two would disagree.
Node count_over(Arenas& a, Node in, const char* alias = nullptr) {
  const Node len = a.len();
  ExprIR e = alias ? ExprIR(len, ExprOutputName::alias(NameStr(alias)))
                   : ExprIR(len, ExprOutputName::column_lhs(NameStr("len")));
  return a.ir.add(IR{ir::Select{
      in, {std::move(e)}, test::schema_of({{alias ? alias : "len", DataType::uint32()}}), {}}});
}

// The node must be a Scan, since the pointer from `get_if` is dereferenced unchecked.
ir::Scan& scan_at(Arenas& a, Node n) { return *a.ir.get_mut(n).get_if<ir::Scan>(); }

TEST(CountStarTest, Table) {
  struct Case {
    const char* name;
    // A builder rather than a finished node, because each case gets its own Arenas inside the
    // loop.
    std::function<Node(Arenas&)> build;
    const char* expected;  // empty: no change
  };
  // The shortcut replaces the whole select with a count taken from the files, so it applies only
  // if nothing in between changes the number of rows. A filter, a row limit, skipped rows or a
  // slice each rule it out, as do inputs that cannot be merged into one list of sources of a
  // single format.
  const Case cases[] = {
      {"a count with an alias over a csv scan",
       [](Arenas& a) { return count_over(a, a.csv_scan(ab()), "n"); },
       "FAST COUNT (Csv) [data.file] as \"n\"\n"
       "  DF []; PROJECT */0 COLUMNS"},
      {"a count without an alias", [](Arenas& a) { return count_over(a, a.csv_scan(ab())); },
       "FAST COUNT (Csv) [data.file] as \"len\"\n"
       "  DF []; PROJECT */0 COLUMNS"},
      {"a count over a union of parquet path scans",
       [](Arenas& a) {
         // The sources of both scans are merged into one count. Of p1, p2 and p3 the printed plan
         // names the first and gives the rest as "2 other sources".
         return count_over(a,
                           a.union_of({scan_of(a, true, ScanInputs::paths({"p1", "p2"})),
                                       scan_of(a, true, ScanInputs::paths({"p3"}))}),
                           "n");
       },
       "FAST COUNT (Parquet) [p1, ... 2 other sources] as \"n\"\n"
       "  DF []; PROJECT */0 COLUMNS"},
      {"a union of a csv and a parquet scan",
       [](Arenas& a) {
         return count_over(a, a.union_of({a.csv_scan(ab()), a.parquet_scan(ab())}));
       },
       ""},
      {"a union of paths and buffers",
       [](Arenas& a) {
         return count_over(
             a, a.union_of({a.csv_scan(ab()),
                            scan_of(a, false, ScanInputs::buffers({io::SharedBytes{}}))}));
       },
       ""},
      {"a filter between",
       [](Arenas& a) {
         return count_over(
             a,
             a.ir.add(IR{ir::Filter{a.csv_scan(ab()),
                                    col_ir(a.bin(a.col("a"), Operator::Gt, a.lit_int(1)), "a")}}));
       },
       ""},
      {"an anonymous scan",
       [](Arenas& a) {
         const Node s = a.csv_scan(ab());
         scan_at(a, s).scan_type = ScanKind{ScanKind::Anonymous{}};
         return count_over(a, s);
       },
       ""},
      {"a csv row limit",
       [](Arenas& a) {
         const Node s = a.csv_scan(ab());
         // The row limit and the skipped rows sit in the options of the Csv alternative, while the
         // slice below belongs to the file options shared by all formats.
         std::get<ScanKind::Csv>(scan_at(a, s).scan_type.v).options.n_rows = 10;
         return count_over(a, s);
       },
       ""},
      {"skipped csv rows",
       [](Arenas& a) {
         const Node s = a.csv_scan(ab());
         std::get<ScanKind::Csv>(scan_at(a, s).scan_type.v).options.skip_rows_after_header = 1;
         return count_over(a, s);
       },
       ""},
      {"a file slice",
       [](Arenas& a) {
         const Node s = a.parquet_scan(ab());
         scan_at(a, s).file_options.slice = SliceArgs{0, 3};
         return count_over(a, s);
       },
       ""},
      {"a count of counts",
       [](Arenas& a) { return count_over(a, count_over(a, a.csv_scan(ab()))); }, ""},
      {"a union of counts at the root",
       [](Arenas& a) {
         // The root is a union, not a count, and the counts beneath it are not rewritten:
         // `count_star` judges the node it is given.
         return a.union_of({count_over(a, a.csv_scan(ab())), count_over(a, a.csv_scan(ab()))});
       },
       ""},
      {"two expressions",
       [](Arenas& a) {
         return a.ir.add(IR{ir::Select{
             a.csv_scan(ab()),
             {ExprIR(a.len(), ExprOutputName::column_lhs(NameStr("len"))), col_ir(a.col("a"), "a")},
             ab(),
             {}}});
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node root = c.build(a);
    // Taken before the call, because `count_star` can change the arena. Comparing the text
    // afterwards also catches a rewrite that was begun and then given up.
    const std::string before = a.text(root);
    ASSERT_OK_AND_ASSIGN(std::optional<IR> out, count_star(a.ir, a.ex, root));
    if (*c.expected == '\0') {
      EXPECT_FALSE(out.has_value());
      EXPECT_EQ(a.text(root), before);
    } else {
      EXPECT_TRUE(out.has_value());
      // The same `root` index is printed again, so the new plan must have been put in the place of
      // the old select.
      EXPECT_EQ(a.text(root), c.expected);
    }
  }
}

TEST(CountStarTest, UnionSourcesKeepInputOrder) {
  Arenas a;
  const Node root = count_over(a, a.union_of({scan_of(a, true, ScanInputs::paths({"p1", "p2"})),
                                              scan_of(a, true, ScanInputs::paths({"p3"}))}));
  ASSERT_OK(count_star(a.ir, a.ex, root));
  const auto* f = a.ir.get(root).get_if<ir::MapFunction>()->function->get_if<pf::FastCount>();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(*f->sources.path_list(), (std::vector<std::string>{"p1", "p2", "p3"}));
  // The alias stays empty when the query gave none, even though the printed plan shows the name
  // "len" for such a count.
  EXPECT_FALSE(f->alias.has_value());
}

// Only the height matters to the estimates, so a single all-null column of length n is enough.
DataFrame rows(size_t n) { return *frame_new({Column(series_new_null(NameStr("a"), n))}); }

Node frame_of(Arenas& a, size_t n) {
  auto df = std::make_shared<const DataFrame>(rows(n));
  return a.ir.add(IR{ir::DataFrameScan{df, df->schema(), nullptr}});
}

// Sets the two figures apart: `known` is an exact count, or empty if there is none, and `estimate`
// is the guess used otherwise.
Node estimated_scan(Arenas& a, std::optional<uint64_t> known, uint64_t estimate) {
  const Node s = a.parquet_scan(ab());
  scan_at(a, s).file_info.row_estimation = {known, estimate};
  return s;
}

Node filtered(Arenas& a, Node in, Node predicate) {
  return a.ir.add(IR{ir::Filter{in, col_ir(predicate, "a")}});
}

Node join_of(Arenas& a, Node l, Node r, ops::JoinKind how) {
  auto options = std::make_shared<JoinOptions>();
  options->args.how = how;
  return a.ir.add(IR{ir::Join{l, r, ab(), {}, {}, options}});
}

// Reads the options back through the arena, since the estimate records the figures of both join
// sides on the node.
const JoinOptions& join_options(const Arenas& a, Node j) {
  return *a.ir.get(j).get_if<ir::Join>()->options;
}

// The scratch vector is working space that has to come back empty, whatever the shape of the plan.
// A failed estimate fails the expectation and gives a default value, so the caller can go on.
RowEstimate estimate(Arenas& a, Node root) {
  std::vector<Node> scratch;
  Result<RowEstimate> r = estimate_row_counts(root, a.ir, a.ex, 0, scratch);
  EXPECT_TRUE(r.has_value());
  EXPECT_TRUE(scratch.empty());
  return r.has_value() ? *r : RowEstimate{};
}

using Pair = std::pair<std::optional<uint64_t>, uint64_t>;

TEST(RowEstimatesTest, FilterTermsDampTheJoinSides) {
  struct Case {
    const char* name;
    std::function<Node(Arenas&)> predicate;
    uint64_t left;
  };
  // Each term lowers the figure to about nine tenths: 1000 becomes 900 after one and 656 after
  // four. Two terms give 809, a shade under 1000 * 0.81, so this row reacts to any change in how
  // the factor is computed or rounded.
  const Case cases[] = {
      {"a boolean column: one term", [](Arenas& a) { return a.col("a"); }, 900},
      {"a comparison: two terms",
       [](Arenas& a) { return a.bin(a.col("a"), Operator::Gt, a.lit_int(1)); }, 809},
      {"a conjunction of two comparisons: four terms",
       [](Arenas& a) {
         return a.bin(a.bin(a.col("a"), Operator::Gt, a.lit_int(1)), Operator::And,
                      a.bin(a.col("b"), Operator::Lt, a.lit_int(2)));
       },
       656},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node left = filtered(a, estimated_scan(a, 1000, 1000), c.predicate(a));
    const Node j = join_of(a, left, frame_of(a, 5), ops::JoinKind::Left);
    const RowEstimate r = estimate(a, j);
    // A filter makes the exact count of 1000 useless, so the left side has no known figure. The
    // unfiltered frame on the right keeps its exact 5.
    EXPECT_EQ(join_options(a, j).rows_left, (Pair{std::nullopt, c.left}));
    EXPECT_EQ(join_options(a, j).rows_right, (Pair{5, 5}));
    EXPECT_EQ(r.known, std::nullopt);
    EXPECT_EQ(r.estimated, c.left);
    // The join has already applied the damping, so it passes on no pending filters; otherwise a
    // node above would apply them again.
    EXPECT_EQ(r.filters, 0u);
  }
}

TEST(RowEstimatesTest, NodeFigures) {
  constexpr uint64_t kMax = std::numeric_limits<uint64_t>::max();
  struct Case {
    const char* name;
    std::function<Node(Arenas&)> build;
    RowEstimate expected;
  };
  const Case cases[] = {
      {"a slice longer than its frame",
       [](Arenas& a) { return a.slice(frame_of(a, 5), 0, 10); },
       {5, 5, 0}},
      {"a slice shorter than its frame",
       [](Arenas& a) { return a.slice(frame_of(a, 100), 0, 10); },
       {10, 10, 0}},
      {"an inner join of equal estimates takes the right side",
       [](Arenas& a) {
         // Both sides estimate 100, but only the frame knows its count. The empty known figure in
         // the result shows that the right side was chosen.
         return join_of(a, frame_of(a, 100), estimated_scan(a, std::nullopt, 100),
                        ops::JoinKind::Inner);
       },
       {std::nullopt, 100, 0}},
      {"a cross join of frames",
       [](Arenas& a) { return join_of(a, frame_of(a, 3), frame_of(a, 4), ops::JoinKind::Cross); },
       {12, 12, 0}},
      {"a full join with one unknown side",
       [](Arenas& a) {
         // The estimate is the product 3 * 7 = 21, and the known count is empty because only one
         // side has one.
         return join_of(a, frame_of(a, 3), estimated_scan(a, std::nullopt, 7), ops::JoinKind::Full);
       },
       {std::nullopt, 21, 0}},
      {"a cross join product saturates",
       [](Arenas& a) {
         // The product would be 2^80, which does not fit 64 bits; both figures have to stop at the
         // maximum instead of wrapping to zero.
         return join_of(a, estimated_scan(a, uint64_t{1} << 40, uint64_t{1} << 40),
                        estimated_scan(a, uint64_t{1} << 40, uint64_t{1} << 40),
                        ops::JoinKind::Cross);
       },
       {kMax, kMax, 0}},
      {"a join above a left join takes its figure undamped",
       [](Arenas& a) {
         // The inner join turns 1000 into 900. The outer one must keep 900, not reduce it to 810
         // for the same filter.
         const Node inner = join_of(a, filtered(a, estimated_scan(a, 1000, 1000), a.col("a")),
                                    frame_of(a, 5), ops::JoinKind::Left);
         return join_of(a, inner, frame_of(a, 1), ops::JoinKind::Left);
       },
       {std::nullopt, 900, 0}},
      {"a union sum saturates",
       [](Arenas& a) {
         // 2^63 + 2^63 is 2^64, which would wrap to zero without saturation.
         return a.union_of({estimated_scan(a, std::nullopt, uint64_t{1} << 63),
                            estimated_scan(a, std::nullopt, uint64_t{1} << 63)});
       },
       {std::nullopt, kMax, 0}},
      {"a sliced union caps every input",
       [](Arenas& a) {
         const Node u = a.union_of({frame_of(a, 100), frame_of(a, 3)});
         // The slice is set on the union itself, and each input is capped at 5 rows before
         // summing: min(100, 5) + min(3, 5) = 8.
         a.ir.get_mut(u).get_if<ir::Union>()->options.slice = SliceArgs{0, 5};
         return u;
       },
       {std::nullopt, 8, 0}},
      {"an hconcat sums and takes the last input's known count",
       [](Arenas& a) {
         return a.ir.add(
             IR{ir::HConcat{{estimated_scan(a, std::nullopt, 50), frame_of(a, 3)}, ab(), {}}});
       },
       {3, 53, 0}},
      {"a multi-file scan has no known count",
       [](Arenas& a) {
         const Node s = estimated_scan(a, 10, 10);
         // The exact count of 10 is dropped once the scan has two paths, while the estimate of 10
         // stays.
         scan_at(a, s).sources = ScanInputs::paths({"x", "y"});
         return s;
       },
       {std::nullopt, 10, 0}},
      {"filters pass through a single-input node",
       [](Arenas& a) { return a.sorted_by(filtered(a, frame_of(a, 10), a.col("a")), "a"); },
       {10, 10, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node root = c.build(a);
    const RowEstimate r = estimate(a, root);
    EXPECT_EQ(r.known, c.expected.known);
    EXPECT_EQ(r.estimated, c.expected.estimated);
    EXPECT_EQ(r.filters, c.expected.filters);
    // A union also stores its result in its own options, always without a known count here, so for
    // a union root that copy is compared as well.
    if (const auto* u = a.ir.get(root).get_if<ir::Union>()) {
      EXPECT_EQ(u->options.rows, (Pair{std::nullopt, c.expected.estimated}));
    }
  }
}

}  // namespace
}  // namespace vexil::plan
