/*
 * Checks the display text of arena expressions and the small pieces around it: input order, the
 * mapping between the two aggregation enums, and the name and type cell of ExprIR. Nodes are added
 * to an arena bottom-up, since a parent stores the indices of its children. The display then
 * starts at one index and writes into a sink. A very deep chain checks that the display copes with
 * nesting far beyond usual plans.
 */
#include "vexil-plan/plans/aexpr/format.h"

#include <gtest/gtest.h>

#include "vexil-plan/plans/ir/ir.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

// Uses a fresh sink for each call, so texts never run together, and also fails the test when the
// formatter reports a refused write.
std::string text(const ExprOutputName& name, const NodeArena<ExprNode>& arena, Node n) {
  StringSink sink;
  EXPECT_TRUE(format_expr_node(name, arena, n, sink));
  return sink.take();
}

TEST(ExprNodeFormatTest, Texts) {
  NodeArena<ExprNode> a;
  Node col_a = a.add({an::Column{"a"}});
  Node one = a.add({an::Literal{{litv::DynInt{1}}}});
  Node cmp = a.add({an::BinaryOp{col_a, Operator::Gt, one}});
  Node len = a.add({an::Len{}});
  // The `true` after the input is what turns the text from min into nan_min.
  Node nan_min = a.add({an::Agg{{AggregationKind::Min, col_a, true, 0, Node{}, QuantileRule::Nearest}}});
  Node q = a.add({an::Agg{{AggregationKind::Quantile, col_a, false, 0, one, QuantileRule::Linear}}});
  Node strict = a.add({an::Cast{col_a, DataType::int64(), CastOptions::Strict}});
  Node loose = a.add({an::Cast{col_a, DataType::int64(), CastOptions::NonStrict}});
  Node tern = a.add({an::Ternary{cmp, col_a, one}});
  Node win = a.add({an::Window{nan_min, {col_a}, std::pair{col_a, SingleSortOptions{}}, {}}});
  Node win_plain = a.add({an::Window{nan_min, {col_a}, std::nullopt, {}}});
  Node str = a.add({an::Literal{LitValue::string("x")}});
  Node series = a.add({an::Literal{{litv::Series{nullptr, "s"}}}});
  Node no_input = a.add({an::Function{{}, FunctionKind::boolean(FunctionKind::Boolean::AllHorizontal), {}}});
  // The three arguments differ in how their output name came about, because only an explicit alias
  // may show up in the text.
  std::vector<ExprIR> args;
  args.emplace_back(col_a, ExprOutputName::column_lhs("a"));
  args.emplace_back(one, ExprOutputName::literal_lhs("literal"));
  args.emplace_back(col_a, ExprOutputName::alias("z"));
  // `args` is copied into the node, so shrinking it below does not change `three`.
  Node three = a.add({an::Function{args, FunctionKind::boolean(FunctionKind::Boolean::AnyHorizontal), {}}});
  args.erase(args.begin() + 1, args.end());
  Node single = a.add({an::Function{args, FunctionKind::boolean(FunctionKind::Boolean::IsNull), {}}});

  auto none = ExprOutputName::none();
  EXPECT_EQ(text(none, a, len), "len()");
  EXPECT_EQ(text(ExprOutputName::alias("n"), a, len), "len().alias(\"n\")");
  EXPECT_EQ(text(none, a, cmp), "[(col(\"a\")) > (dyn int: 1)]");
  EXPECT_EQ(text(none, a, nan_min), "col(\"a\").nan_min()");
  // The quantile's second node, here `one`, is left out of the text.
  EXPECT_EQ(text(none, a, q), "col(\"a\").quantile()");
  EXPECT_EQ(text(none, a, strict), "col(\"a\").strict_cast(Int64)");
  EXPECT_EQ(text(none, a, loose), "col(\"a\").cast(Int64)");
  EXPECT_EQ(text(none, a, tern), "when([(col(\"a\")) > (dyn int: 1)]).then(col(\"a\")).otherwise(dyn int: 1)");
  // With an order the two parts are labelled; without one, as in the next case, the partition list
  // stands alone.
  EXPECT_EQ(text(none, a, win), "col(\"a\").nan_min().over(partition_by: [col(\"a\")], order_by: col(\"a\"))");
  EXPECT_EQ(text(none, a, win_plain), "col(\"a\").nan_min().over([col(\"a\")])");
  EXPECT_EQ(text(none, a, str), "String(x)");
  EXPECT_EQ(text(none, a, series), "Series[s]");
  EXPECT_EQ(text(none, a, no_input), "all_horizontal()");
  // The first input becomes the receiver and the rest go into the brackets. The literal's own name
  // adds nothing, while the alias "z" is written out.
  EXPECT_EQ(text(none, a, three), "col(\"a\").any_horizontal([dyn int: 1, col(\"a\").alias(\"z\")])");
  EXPECT_EQ(text(none, a, single), "col(\"a\").is_null()");

  StringSink list;
  ASSERT_TRUE(format_expr_list({}, a, list));
  EXPECT_EQ(list.str(), "[]");
}

TEST(ExprNodeFormatTest, InputOrder) {
  NodeArena<ExprNode> a;
  Node c{0}, t{1}, f{2};
  std::vector<Node> got;
  // No arena lookup is needed, because `inputs` only reports the indices stored in the node. The
  // condition comes last, although it is the first field.
  ExprNode{an::Ternary{c, t, f}}.inputs(got);
  EXPECT_EQ(got, (std::vector<Node>{t, f, c}));
  got.clear();
  // The order is the windowed expression, then the partition keys, then the order key.
  ExprNode{an::Window{c, {t}, std::pair{f, SingleSortOptions{}}, {}}}.inputs(got);
  EXPECT_EQ(got, (std::vector<Node>{c, t, f}));
  got.clear();
  // A quantile has a second input, the node that gives the quantile, and it follows the aggregated
  // one.
  ExprNode{an::Agg{{AggregationKind::Quantile, c, false, 0, t, QuantileRule::Linear}}}.inputs(got);
  EXPECT_EQ(got, (std::vector<Node>{c, t}));
  // Inputs are appended after what the caller already holds.
  ExprNode{an::BinaryOp{f, Operator::Plus, c}}.inputs(got);
  EXPECT_EQ(got, (std::vector<Node>{c, t, f, c}));
}

TEST(ExprNodeFormatTest, AggregationKindsMapByKind) {
  // The two enums list the kinds in different orders: every kind must map to its namesake and back.
  const std::pair<AggKind, AggregationKind> kinds[] = {
      {AggKind::Min, AggregationKind::Min},         {AggKind::Max, AggregationKind::Max},
      {AggKind::Median, AggregationKind::Median},   {AggKind::NUnique, AggregationKind::NUnique},
      {AggKind::First, AggregationKind::First},     {AggKind::Last, AggregationKind::Last},
      {AggKind::Mean, AggregationKind::Mean},       {AggKind::Implode, AggregationKind::Implode},
      {AggKind::Count, AggregationKind::Count},     {AggKind::Quantile, AggregationKind::Quantile},
      {AggKind::Sum, AggregationKind::Sum},         {AggKind::AggGroups, AggregationKind::AggGroups},
      {AggKind::Std, AggregationKind::Std},         {AggKind::Var, AggregationKind::Var},
  };
  // Both directions are checked for each pair, so a cast between the enums by position would fail
  // here.
  for (const auto& [dsl, lowered] : kinds) {
    EXPECT_EQ(lower_agg_kind(dsl), lowered);
    EXPECT_EQ(agg_kind_of(lowered), dsl);
  }
}

TEST(ExprNodeFormatTest, DeepExpressionDisplay) {
  NodeArena<ExprNode> a;
  Node n = a.add({an::Column{"a"}});
  // Each alias wraps the previous node, giving a chain 100001 nodes deep that a recursive display
  // could not be relied on to walk without exhausting the call stack.
  for (int i = 0; i < 100000; ++i) n = a.add({an::Alias{n, "x"}});
  StringSink sink;
  ASSERT_TRUE(format_expr_node(ExprOutputName::none(), a, n, sink));
  // The column text col("a") has 8 characters and each .alias("x") adds 11, which gives 1100008 in
  // all.
  EXPECT_EQ(sink.str().size(), 8 + 100000 * 11u);
}

TEST(ExprIRTest, OutputNameAndTypeCell) {
  ExprIR unnamed(Node{0}, ExprOutputName::none());
  EXPECT_PANIC("no output name set", (void)unnamed.output_name());
  ExprIR e = ExprIR(Node{0}, ExprOutputName::column_lhs("a")).with_dtype(DataType::int32());
  // The copy is made after the type was set, so it must carry the type along.
  ExprIR copy = e;
  ASSERT_NE(copy.stored_dtype(), nullptr);
  EXPECT_EQ(*copy.stored_dtype(), DataType::int32());
  ExprIR kept = std::move(e).with_dtype(DataType::string());  // a set cell keeps its type
  EXPECT_EQ(*kept.stored_dtype(), DataType::int32());
  // No type has been given here, so both this value and its copy start with an empty cell.
  ExprIR fresh(Node{0}, ExprOutputName::alias("b"));
  ExprIR fresh_copy = fresh;
  EXPECT_EQ(fresh_copy.stored_dtype(), nullptr);
  NodeArena<ExprNode> arena;
  // This column lands at index 0, the node `fresh` already refers to; the empty schema then makes
  // its type lookup fail.
  arena.add({an::Column{"a"}});
  Schema schema;
  EXPECT_ENGINE_ERROR(ColumnNotFound, "not found: a", fresh.dtype(schema, FieldContext::Default, arena));
  EXPECT_EQ(fresh.stored_dtype(), nullptr);  // a failure leaves the cell empty
}

}  // namespace
}  // namespace vexil::plan
