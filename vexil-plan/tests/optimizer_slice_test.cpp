/// Tests of slice pushdown: over plans (one row per node kind) and into expressions.
#include <gtest/gtest.h>

#include <functional>

#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-plan/plans/aexpr/format.h"
#include "vexil-plan/plans/functions/plan_function.h"
#include "vexil-plan/plans/optimizer/slice_pushdown.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::alias_ir;
using test::Arenas;
using test::col_ir;

SchemaRef ab() { return test::schema_of({{"a", DataType::int64()}, {"b", DataType::int64()}}); }

// One row of the plan table: build returns the root to optimize, expected is the complete plan
// text afterwards, and streaming is handed to the rule's constructor.
struct SliceCase {
  const char* name;
  std::function<Node(Arenas&)> build;
  const char* expected;
  bool streaming = false;
};

Node map_over(Arenas& a, Node in, PlanFunction f) {
  return a.ir.add(IR{ir::MapFunction{in, std::make_shared<const PlanFunction>(std::move(f))}});
}

// An inner join on `a` from both sides. Its options start without a slice, which leaves room for
// the join to take one.
Node join_of(Arenas& a, Node l, Node r) {
  auto options = std::make_shared<JoinOptions>();
  options->args.how = ops::JoinKind::Inner;
  return a.ir.add(
      IR{ir::Join{l, r, ab(), {col_ir(a.col("a"), "a")}, {col_ir(a.col("a"), "a")}, options}});
}

// Optimizes the plan under root and stores the result in the same arena slot, so a caller can go
// on using root even when the node there has changed kind. On an error it returns before the slot
// is refilled.
Result<IR> run(Arenas& a, Node root, bool streaming = false) {
  SliceRule rule(streaming, false);
  // The rule consumes the node by value and returns its successor, so it is moved out of the arena
  // first and put back by the replace below.
  IR node = a.ir.take(root);
  VEXIL_ASSIGN_OR_RETURN(IR out, rule.optimize(std::move(node), a.ir, a.ex));
  a.ir.replace(root, out);
  return out;
}

// Each row ends in one of three ways: the slice moves to the inputs, the node takes it, or it
// stays above. Comparing the whole text also shows that the inputs of a node that stops the slice
// were still visited.
TEST(SlicePushdownTest, PlanTable) {
  // For csv the slice (10, 5) turns into a scan limit of (0, 15), as 10 + 5 rows must be read to
  // reach its end; the Slice kept above then drops the first 10. A negative offset gives no such
  // bound, so that scan gets no limit.
  const SliceCase cases[] = {
      {"parquet takes the slice", [](Arenas& a) { return a.slice(a.parquet_scan(ab()), 10, 5); },
       "Parquet SCAN [data.file]\n"
       "PROJECT */2 COLUMNS\n"
       "SLICE: (10, 5)"},
      {"csv reads through the last row, the slice stays",
       [](Arenas& a) { return a.slice(a.csv_scan(ab()), 10, 5); },
       "SLICE[offset: 10, len: 5]\n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "  SLICE: (0, 15)"},
      {"csv with a slice from the end", [](Arenas& a) { return a.slice(a.csv_scan(ab()), -5, 5); },
       "SLICE[offset: -5, len: 5]\n"
       "  Csv SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS"},
      {"a scan with a predicate keeps the slice above",
       [](Arenas& a) {
         // The first three rows that pass the predicate are not the passing rows among the first
         // three, so the slice must not become the scan's limit.
         const Node s = a.parquet_scan(ab());
         a.ir.get_mut(s).get_if<ir::Scan>()->predicate =
             col_ir(a.bin(a.col("a"), Operator::Gt, a.lit_int(1)), "a");
         return a.slice(s, 0, 3);
       },
       "SLICE[offset: 0, len: 3]\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "  SELECTION: [(col(\"a\")) > (dyn int: 1)]"},
      {"a scan with its own limit keeps the slice above",
       [](Arenas& a) {
         const Node s = a.parquet_scan(ab());
         // The limits (0, 2) and (0, 3) are not merged: the scan keeps its own and the new one
         // stays above it.
         a.ir.get_mut(s).get_if<ir::Scan>()->file_options.slice = SliceArgs{0, 2};
         return a.slice(s, 0, 3);
       },
       "SLICE[offset: 0, len: 3]\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "  SLICE: (0, 2)"},
      {"a filter stops the slice, its input is still visited",
       [](Arenas& a) {
         // Two slices in one plan: the outer one must halt at the filter, while the inner (1, 2)
         // still has to reach the scan beneath it.
         const Node inner = a.slice(a.parquet_scan(ab()), 1, 2);
         const Node f = a.ir.add(
             IR{ir::Filter{inner, col_ir(a.bin(a.col("a"), Operator::Gt, a.lit_int(1)), "a")}});
         return a.slice(f, 0, 3);
       },
       "SLICE[offset: 0, len: 3]\n"
       "  FILTER [(col(\"a\")) > (dyn int: 1)] FROM\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "    SLICE: (1, 2)"},
      {"a union from the top gives every input the slice",
       [](Arenas& a) {
         // With offset 0 the first input alone might supply all ten rows, or the last one might,
         // so each input is limited to ten and the union still cuts the combined rows to ten.
         return a.slice(a.union_of({a.parquet_scan(ab()), a.parquet_scan(ab())}), 0, 10);
       },
       "SLICED UNION: (0, 10)\n"
       "  PLAN 0:\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "    SLICE: (0, 10)\n"
       "  PLAN 1:\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "    SLICE: (0, 10)\n"
       "END SLICED UNION: (0, 10)"},
      {"a union with an offset takes the slice alone",
       [](Arenas& a) {
         // Giving (2, 10) to each input would skip two rows in every input instead of two rows
         // overall, so only the union carries the slice.
         return a.slice(a.union_of({a.parquet_scan(ab()), a.parquet_scan(ab())}), 2, 10);
       },
       "SLICED UNION: (2, 10)\n"
       "  PLAN 0:\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "  PLAN 1:\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "END SLICED UNION: (2, 10)"},
      {"a streaming union keeps a slice above too",
       [](Arenas& a) { return a.slice(a.union_of({a.parquet_scan(ab())}), 0, 10); },
       "SLICE[offset: 0, len: 10]\n"
       "  SLICED UNION: (0, 10)\n"
       "    PLAN 0:\n"
       "      Parquet SCAN [data.file]\n"
       "      PROJECT */2 COLUMNS\n"
       "      SLICE: (0, 10)\n"
       "  END SLICED UNION: (0, 10)",
       true},
      {"an element-wise select lets it through",
       [](Arenas& a) {
         // Multiplying gives one output row for each input row, so slicing before or after the
         // select yields the same rows.
         return a.slice(
             a.select(a.parquet_scan(ab()),
                      {col_ir(a.bin(a.col("a"), Operator::Multiply, a.lit_i32(2)), "a")}),
             0, 4);
       },
       " SELECT [[(col(\"a\")) * (2)]] FROM\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "  SLICE: (0, 4)"},
      {"a select of a literal only stops it",
       [](Arenas& a) {
         // No column is read, so nothing in the list follows the height of the input. The same
         // literal in a with-columns step further down lets the slice through, because the input's
         // columns are kept there.
         return a.slice(a.select(a.parquet_scan(ab()), {test::alias_ir(a.lit_i32(1), "one")}), 0,
                        4);
       },
       "SLICE[offset: 0, len: 4]\n"
       "   SELECT [1.alias(\"one\")] FROM\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS"},
      {"a select of a reduction stops it",
       [](Arenas& a) {
         // Pushing the slice down would sum four rows instead of the whole column.
         return a.slice(
             a.select(a.parquet_scan(ab()), {col_ir(a.agg(AggregationKind::Sum, a.col("a")), "a")}),
             0, 4);
       },
       "SLICE[offset: 0, len: 4]\n"
       "   SELECT [col(\"a\").sum()] FROM\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS"},
      {"an element-wise with-columns step lets it through",
       [](Arenas& a) {
         return a.slice(a.with_columns(a.parquet_scan(ab()), {alias_ir(a.lit_i32(1), "one")}), 0,
                        4);
       },
       " WITH_COLUMNS:\n"
       " [1.alias(\"one\")] \n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "  SLICE: (0, 4)"},
      {"a join takes it and its inputs are visited alone",
       [](Arenas& a) {
         // The text does not print a slice held by the join itself; AbsorbingNodesTakeTheSlice
         // checks that. What shows here is that (0, 4) reaches neither input, while the left
         // input's own (0, 7) still moves into its scan.
         return a.slice(join_of(a, a.slice(a.parquet_scan(ab()), 0, 7), a.parquet_scan(ab())), 0,
                        4);
       },
       "INNER JOIN:\n"
       "LEFT PLAN ON: [col(\"a\")]\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "  SLICE: (0, 7)\n"
       "RIGHT PLAN ON: [col(\"a\")]\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "END INNER JOIN"},
      {"a streaming join keeps the slice above",
       [](Arenas& a) {
         // The same join shape with streaming on: here the Slice node must remain, as the join
         // does not take it.
         return a.slice(join_of(a, a.parquet_scan(ab()), a.parquet_scan(ab())), 0, 4);
       },
       "SLICE[offset: 0, len: 4]\n"
       "  INNER JOIN:\n"
       "  LEFT PLAN ON: [col(\"a\")]\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "  RIGHT PLAN ON: [col(\"a\")]\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "  END INNER JOIN",
       true},
      {"a rename lets it through",
       [](Arenas& a) {
         auto names = [](const char* n) {
           return std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr(n)});
         };
         return a.slice(
             map_over(a, a.parquet_scan(ab()), pf::Rename{names("a"), names("c"), false, {}}), 0,
             4);
       },
       "RENAME\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "  SLICE: (0, 4)"},
      {"a row index stops it",
       [](Arenas& a) {
         // Rows must be numbered before they are cut. With (3, 4) below the row index, numbering
         // would start at the first kept row and lose the three skipped ones.
         return a.slice(
             map_over(a, a.parquet_scan(ab()), pf::RowIndex{NameStr("i"), std::nullopt, {}}), 3, 4);
       },
       "SLICE[offset: 3, len: 4]\n"
       "  ROW_INDEX\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS"},
      {"an explode stops it",
       [](Arenas& a) {
         // Exploding can change the number of rows, so four input rows need not give the first
         // four output rows.
         auto cols =
             std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("a")});
         return a.slice(map_over(a, a.parquet_scan(ab()), pf::Explode{cols, {}}), 0, 4);
       },
       "SLICE[offset: 0, len: 4]\n"
       "  EXPLODE\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS"},
      {"hconcat passes a slice from the top to every input",
       [](Arenas& a) {
         // Rows are paired by position, so taking (1, 2) from every input gives the same rows as
         // taking it from the combined frame, and no Slice is left above.
         return a.slice(
             a.ir.add(IR{ir::HConcat{{a.parquet_scan(ab()), a.parquet_scan(ab())}, ab(), {}}}), 1,
             2);
       },
       "HCONCAT\n"
       "  PLAN 0:\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "    SLICE: (1, 2)\n"
       "  PLAN 1:\n"
       "    Parquet SCAN [data.file]\n"
       "    PROJECT */2 COLUMNS\n"
       "    SLICE: (1, 2)\n"
       "END HCONCAT"},
      {"hconcat keeps a slice from the end above",
       [](Arenas& a) {
         // An offset from the end depends on the height of each input, so with unequal heights -1
         // could point at different rows; the slice therefore stays above.
         return a.slice(
             a.ir.add(IR{ir::HConcat{{a.parquet_scan(ab()), a.parquet_scan(ab())}, ab(), {}}}), -1,
             2);
       },
       "SLICE[offset: -1, len: 2]\n"
       "  HCONCAT\n"
       "    PLAN 0:\n"
       "      Parquet SCAN [data.file]\n"
       "      PROJECT */2 COLUMNS\n"
       "    PLAN 1:\n"
       "      Parquet SCAN [data.file]\n"
       "      PROJECT */2 COLUMNS\n"
       "  END HCONCAT"},
      {"nested slices: the outer stays above, the inner travels down",
       [](Arenas& a) { return a.slice(a.slice(a.parquet_scan(ab()), 1, 10), 2, 3); },
       "SLICE[offset: 2, len: 3]\n"
       "  Parquet SCAN [data.file]\n"
       "  PROJECT */2 COLUMNS\n"
       "  SLICE: (1, 10)"},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node root = c.build(a);
    // The returned node is not needed, since run() has stored it in root's slot, where the text
    // below reads it.
    ASSERT_OK(run(a, root, c.streaming));
    EXPECT_EQ(a.text(root), c.expected);
  }
}

// Checks the slice field directly, for nodes that replace the Slice above them and keep its range
// in their own options.
TEST(SlicePushdownTest, AbsorbingNodesTakeTheSlice) {
  // Gives the slice stored in the node itself, or nullopt for kinds that have no such field in
  // this test.
  auto taken = [](Arenas& a, Node node) -> std::optional<SliceArgs> {
    const IR& n = a.ir.get(node);
    if (const auto* s = n.get_if<ir::Sort>()) return s->slice;
    if (const auto* g = n.get_if<ir::GroupBy>()) return g->options->slice;
    if (const auto* d = n.get_if<ir::Distinct>()) return d->options.slice;
    if (const auto* j = n.get_if<ir::Join>()) return j->options->args.slice;
    return std::nullopt;
  };
  const std::function<Node(Arenas&)> builds[] = {
      [](Arenas& a) { return a.sorted_by(a.parquet_scan(ab()), "a"); },
      [](Arenas& a) {
        return a.group_by(a.parquet_scan(ab()), {col_ir(a.col("a"), "a")},
                          {col_ir(a.agg(AggregationKind::Sum, a.col("b")), "b")});
      },
      [](Arenas& a) {
        return a.ir.add(IR{ir::Distinct{a.parquet_scan(ab()), DistinctOptionsIR{}}});
      },
      [](Arenas& a) { return join_of(a, a.parquet_scan(ab()), a.parquet_scan(ab())); },
  };
  for (const auto& build : builds) {
    Arenas a;
    const Node node = build(a);
    // Read before the run, because afterwards root's slot, which held the Slice, must hold a node
    // of this same kind.
    const IRKind kind = a.ir.get(node).kind();
    SCOPED_TRACE(static_cast<int>(kind));
    const Node root = a.slice(node, 0, 3);
    ASSERT_OK_AND_ASSIGN(IR out, run(a, root));
    ASSERT_EQ(out.kind(), kind);
    EXPECT_EQ(taken(a, root), (SliceArgs{0, 3}));
    // A slice the node already has is its own: the new one stays above.
    ASSERT_OK_AND_ASSIGN(IR again, run(a, a.slice(root, 1, 1)));
    // The second slice (1, 1) is not combined with the stored (0, 3): the result is still a Slice,
    // and the node under it keeps its first range.
    ASSERT_EQ(again.kind(), IRKind::Slice);
    EXPECT_EQ(taken(a, again.get_if<ir::Slice>()->input), (SliceArgs{0, 3}));
  }
}

// An in-memory frame needs no limit option: the rule cuts the frame during optimization, and the
// result is a scan with no Slice above it.
TEST(SlicePushdownTest, FrameScanIsSlicedAtOnce) {
  Arenas a;
  std::vector<AnyValue> values;
  for (int64_t v = 1; v <= 5; ++v) values.push_back(AnyValue(v));
  ASSERT_OK_AND_ASSIGN(Series s, series_from_values(NameStr("a"), values, DataType::int64(), true));
  ASSERT_OK_AND_ASSIGN(DataFrame df, frame_new({Column(std::move(s))}));
  auto shared = std::make_shared<const DataFrame>(std::move(df));
  const Node root =
      a.slice(a.ir.add(IR{ir::DataFrameScan{shared, shared->schema(), nullptr}}), -2, 5);
  ASSERT_OK_AND_ASSIGN(IR out, run(a, root));
  const auto* d = out.get_if<ir::DataFrameScan>();
  ASSERT_NE(d, nullptr);
  // Offset -2 in the values 1 to 5 starts at 4, and the length 5 is clipped at the end, which
  // leaves the two rows 4 and 5.
  EXPECT_EQ(d->df->height(), 2u);
}

// The expression half: the rule offered each Slice node, as the rule stack does.
std::string expr_text(const Arenas& a, Node n) {
  StringSink sink;
  format_expr_node(ExprOutputName::none(), a.ex, n, sink);
  return sink.str();
}

// Each input is wrapped in a slice with offset 1 and length 2. Where the rule applies, that slice
// must move down to the column operands and vanish from the top.
TEST(SlicePushdownTest, ExpressionTable) {
  struct Case {
    const char* name;
    std::function<Node(Arenas&)> input;
    const char* expected;  // empty: left alone
  };
  const Case cases[] = {
      {"a sum of columns", [](Arenas& a) { return a.bin(a.col("a"), Operator::Plus, a.col("b")); },
       "[(col(\"a\").slice(offset=dyn int: 1, length=dyn int: 2)) + (col(\"b\").slice(offset=dyn "
       "int: 1, length=dyn int: 2))]"},
      {"an alias", [](Arenas& a) { return a.alias(a.col("a"), "x"); },
       "col(\"a\").slice(offset=dyn int: 1, length=dyn int: 2).alias(\"x\")"},
      {"a literal operand is carried whole",
       [](Arenas& a) { return a.bin(a.col("a"), Operator::Minus, a.lit_i32(3)); },
       "[(col(\"a\").slice(offset=dyn int: 1, length=dyn int: 2)) - (3)]"},
      {"a scalar literal keeps its slice", [](Arenas& a) { return a.lit_i32(3); }, ""},
      {"a scalar operand blocks",
       [](Arenas& a) {
         // The mean is a single value, so slicing it from offset 1 would leave nothing; the whole
         // expression has to keep its slice outside.
         return a.bin(a.col("a"), Operator::Minus, a.agg(AggregationKind::Mean, a.col("a")));
       },
       ""},
      {"a sort stops it",
       [](Arenas& a) {
         // Slicing first would pick rows by their original order and sort only those, which is a
         // different result.
         return a.ex.add(ExprNode{an::Sort{a.col("a"), SingleSortOptions{}}});
       },
       ""},
      {"an aggregation stops it", [](Arenas& a) { return a.agg(AggregationKind::Sum, a.col("a")); },
       ""},
      {"an element-wise function",
       [](Arenas& a) {
         return a.ex.add(ExprNode{an::Function{{col_ir(a.col("a"), "a")},
                                               FunctionKind::boolean(FunctionKind::Boolean::IsNull),
                                               FunctionOptions{}}});
       },
       "col(\"a\").slice(offset=dyn int: 1, length=dyn int: 2).is_null()"},
      {"a group-wise function stops it",
       [](Arenas& a) {
         // The same is_null function as in the row above, so only the GroupWise setting can be
         // what stops the slice.
         FunctionOptions o;
         o.collect_groups = ApplyKind::GroupWise;
         return a.ex.add(ExprNode{an::Function{
             {col_ir(a.col("a"), "a")}, FunctionKind::boolean(FunctionKind::Boolean::IsNull), o}});
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arenas a;
    const Node x = c.input(a);
    const Node slice = a.ex.add(ExprNode{an::Slice{x, a.lit_int(1), a.lit_int(2)}});
    SliceRule rule(false, false);
    ASSERT_OK_AND_ASSIGN(std::optional<ExprNode> out, rule.rewrite_expr(a.ex, slice, a.ir, Node{}));
    // No value means the rule left the node alone. Comparing an empty string with expected makes a
    // row that wanted a rewrite fail with its text, and continue avoids reading the empty
    // optional.
    if (!out) {
      EXPECT_EQ(std::string(), c.expected);
      continue;
    }
    // The rule returns only the new top node, so it is stored in the slice's slot before the tree
    // is printed from there.
    a.ex.replace(slice, std::move(*out));
    EXPECT_EQ(expr_text(a, slice), c.expected);
  }
}

TEST(SlicePushdownTest, NewSlicesShareOffsetAndLengthAndDropCachedTypes) {
  Arenas a;
  ExprIR in = col_ir(a.col("a"), "a");
  // Gives the first input a stored type, so that the null check below has something to detect if
  // the rule kept it.
  in.set_dtype(DataType::int64());
  const Node f =
      a.ex.add(ExprNode{an::Function{{in, col_ir(a.col("b"), "b")},
                                     FunctionKind::boolean(FunctionKind::Boolean::AnyHorizontal),
                                     FunctionOptions{}}});
  // The offset and length nodes are kept by index, so the loop can tell shared nodes from copies
  // with equal values.
  const Node offset = a.lit_int(1);
  const Node length = a.lit_int(2);
  const Node slice = a.ex.add(ExprNode{an::Slice{f, offset, length}});
  SliceRule rule(false, false);
  ASSERT_OK_AND_ASSIGN(std::optional<ExprNode> out, rule.rewrite_expr(a.ex, slice, a.ir, Node{}));
  ASSERT_TRUE(out.has_value());
  const auto* g = out->get_if<an::Function>();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->inputs.size(), 2u);
  for (const ExprIR& e : g->inputs) {
    // The input now refers to a new Slice node, so the type stored for the former node must not be
    // carried over.
    EXPECT_EQ(e.stored_dtype(), nullptr);
    const auto* s = a.ex.get(e.node()).get_if<an::Slice>();
    ASSERT_NE(s, nullptr);
    // These compare node indices, not values: both new slices must point at the two original
    // literals, so a rewrite adds no copies of them.
    EXPECT_EQ(s->offset, offset);
    EXPECT_EQ(s->length, length);
  }
}

}  // namespace
}  // namespace vexil::plan
