/// Tests of output-field resolution, expression input order and ExprNode to Expr conversion.
#include <gtest/gtest.h>

#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/output_field.h"
#include "vexil-plan/plans/optimizer/to_expr.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::Arenas;

// Checks the name and dtype that expr_node_output_field derives for an expression, the order in
// which a node's inputs land on a stack, and the conversion of arena nodes into an owned Expr
// tree. A Node is only a handle into the arena that made it, so each test keeps one Arenas and
// passes it to the builders and to the function under test alike. Resolution runs against this
// seven-column schema, built afresh on each call. The walk and conversion tests take no schema, so
// their column names need not appear in it.
SchemaRef input_schema() {
  return test::schema_of({{"a", DataType::int64()},
                          {"i16", DataType::int16()},
                          {"b", DataType::boolean()},
                          {"f32", DataType::float32()},
                          {"d", DataType::date()},
                          {"s", DataType::string()},
                          {"l8", DataType::list(DataType::int8())}});
}

// A resolution error is recorded as a test failure and replaced by an empty Field, so a caller
// looping over many cases carries on with the next one.
Field resolve(Arenas& a, Node n, FieldContext ctx) {
  // The temporary SchemaRef lives until the end of this full expression, which keeps the
  // dereferenced schema valid throughout the call.
  auto r = expr_node_output_field(a.ex.get(n), *input_schema(), ctx, a.ex);
  EXPECT_TRUE(r.has_value()) << r.error().display();
  return r.has_value() ? *r : Field{};
}

TEST(OutputFieldTest, ResolutionTable) {
  Arenas a;
  using K = AggregationKind;
  // Each call adds a new column node and a new aggregation node, so no two cases share a subtree.
  auto agg = [&](K k, const char* c) { return a.agg(k, a.col(c)); };
  const Node null_lit = a.ex.add(ExprNode{an::Literal{LitValue::null()}});
  // With the flag set to true the gather yields one value per group, so the table expects Int64 in
  // the group context and not a list.
  const Node gather_one = a.ex.add(ExprNode{an::Gather{a.col("a"), a.lit_int(0), true}});
  // The Join mapping makes the window produce a list even in the plain context: Int64 becomes
  // List(Int64).
  const Node window_join = a.ex.add(ExprNode{
      an::Window{a.col("a"), {a.col("s")}, std::nullopt, WindowOptions{WindowMapping::Join}}});
  struct Case {
    const char* what;
    Node node;
    FieldContext ctx;
    const char* name;
    DataType dtype;
  };
  // P resolves an expression on its own and G resolves it per group. The context alone can change
  // the dtype: column a is Int64 under P and List(Int64) under G.
  const FieldContext P = FieldContext::Default;
  const FieldContext G = FieldContext::Aggregation;
  // The name follows the leftmost input: a comparison of a with the absent column nope still
  // resolves to a: Boolean, because the right side is not needed for it. A ternary takes its name
  // from the then branch, here "literal", but its dtype from the other branch when the then branch
  // is null. An untyped integer literal adapts to its partner, so Int32 times 2 stays Int32, while
  // Int64 divided by Int16 gives Float64.
  const Case cases[] = {
      {"column plain", a.col("a"), P, "a", DataType::int64()},
      {"column per group", a.col("a"), G, "a", DataType::list(DataType::int64())},
      {"sum int16", agg(K::Sum, "i16"), G, "i16", DataType::int64()},
      {"sum bool", agg(K::Sum, "b"), P, "b", DataType::uint32()},
      {"sum f32", agg(K::Sum, "f32"), P, "f32", DataType::float32()},
      {"mean int", agg(K::Mean, "a"), P, "a", DataType::float64()},
      {"mean f32", agg(K::Mean, "f32"), P, "f32", DataType::float32()},
      {"mean date", agg(K::Mean, "d"), P, "d", DataType::datetime(TimeUnit::Milliseconds)},
      {"mean str", agg(K::Mean, "s"), P, "s", DataType::string()},
      {"count", agg(K::Count, "s"), G, "s", DataType::uint32()},
      {"implode per group", agg(K::Implode, "a"), G, "a",
       DataType::list(DataType::list(DataType::int64()))},
      {"implode plain", agg(K::Implode, "a"), P, "a", DataType::list(DataType::int64())},
      {"agg groups", agg(K::AggGroups, "a"), P, "a",
       DataType::list(DataType::list(DataType::uint32()))},
      {"len per group", a.len(), G, "len", DataType::uint32()},
      {"explode list", a.ex.add(ExprNode{an::Explode{a.col("l8")}}), P, "l8", DataType::int8()},
      {"explode scalar", a.ex.add(ExprNode{an::Explode{a.col("i16")}}), P, "i16",
       DataType::int16()},
      {"alias", a.alias(a.col("a"), "z"), P, "z", DataType::int64()},
      {"cast", a.ex.add(ExprNode{an::Cast{a.col("a"), DataType::float32(), CastOptions::Strict}}),
       P, "a", DataType::float32()},
      {"comparison, right column missing", a.bin(a.col("a"), Operator::Gt, a.col("nope")), P, "a",
       DataType::boolean()},
      {"ternary null then", a.ex.add(ExprNode{an::Ternary{a.col("b"), null_lit, a.col("s")}}), P,
       "literal", DataType::string()},
      {"literal per group", a.lit_i32(1), G, "literal", DataType::int32()},
      {"gather one per group", gather_one, G, "a", DataType::int64()},
      {"window join plain", window_join, P, "a", DataType::list(DataType::int64())},
      {"int32 col times int literal", a.bin(a.ex.add(ExprNode{an::Cast{a.col("a"), DataType::int32(), CastOptions::Strict}}), Operator::Multiply, a.lit_int(2)), P,
       "a", DataType::int32()},
      {"true division", a.bin(a.col("a"), Operator::TrueDivide, a.col("i16")), P, "a",
       DataType::float64()},
  };
  for (const Case& c : cases) {
    // The cases run in one loop, so the label is what tells which row a failed expectation belongs
    // to.
    SCOPED_TRACE(c.what);
    Field f = resolve(a, c.node, c.ctx);
    EXPECT_EQ(f.name.view(), c.name);
    EXPECT_EQ(f.dtype, c.dtype) << f.dtype.debug();
  }
}

TEST(OutputFieldTest, Errors) {
  Arenas a;
  // The SchemaRef is held in a local because s refers to the schema it owns; binding s to a
  // temporary would leave it dangling.
  const SchemaRef schema = input_schema();
  const Schema& s = *schema;
  // A missing column in a filter's predicate is an error even though the dtype comes from the
  // filtered input, unlike the missing right side of a comparison.
  const Node filter_missing = a.ex.add(ExprNode{an::Filter{a.col("a"), a.col("missing")}});
  EXPECT_ENGINE_ERROR(ColumnNotFound, "missing",
                      expr_node_output_field(a.ex.get(filter_missing), s, FieldContext::Default, a.ex));
  EXPECT_ENGINE_ERROR(ColumnNotFound, "zz",
                      expr_node_output_field(a.ex.get(a.col("zz")), s, FieldContext::Default, a.ex));
  // A function takes its field from its inputs, so an empty input list has nothing to resolve and
  // must give an error.
  const Node no_inputs = a.ex.add(ExprNode{
      an::Function{{}, FunctionKind::boolean(FunctionKind::Boolean::IsNull), FunctionOptions{}}});
  EXPECT_ENGINE_ERROR(ComputeError, "didn't get any inputs",
                      expr_node_output_field(a.ex.get(no_inputs), s, FieldContext::Default, a.ex));
  const Node date_plus = a.bin(a.col("d"), Operator::Plus, a.col("d"));
  EXPECT_ENGINE_ERROR(InvalidOperation, "+ not allowed on date and date",
                      expr_node_output_field(a.ex.get(date_plus), s, FieldContext::Default, a.ex));
}

// A chain of 100,000 aliases would risk exhausting the call stack in code that recursed once per
// level.
TEST(OutputFieldTest, DeepAliasChainResolvesAndConverts) {
  Arenas a;
  Node n = a.col("a");
  for (int i = 0; i < 100'000; ++i) n = a.alias(n, "x");
  // The outermost alias decides the name, x, while the dtype comes from column a at the very
  // bottom, so resolution has to reach the end of the chain.
  Field f = resolve(a, n, FieldContext::Default);
  EXPECT_EQ(f.name.view(), "x");
  EXPECT_EQ(f.dtype, DataType::int64());
  // The converted tree is destroyed at the end of the test, so its teardown meets the same depth
  // as the conversion.
  Expr e = expr_node_to_expr(n, a.ex);
  EXPECT_EQ(e.kind(), ExprKind::Alias);
}

// Lists the nodes under root in depth-first order, root first. The last input pushed is the first
// popped, so the result shows the reverse of the push order. A node reachable by two paths would
// appear twice.
std::vector<Node> pop_order(const Arenas& a, Node root) {
  std::vector<Node> out;
  NodeStack st{root};
  while (!st.empty()) {
    Node n = st.back();
    st.pop_back();
    out.push_back(n);
    expr_node_push_inputs(a.ex.get(n), st);
  }
  return out;
}

TEST(ExprInputsTest, WalkOrder) {
  Arenas a;
  const Node x = a.col("x"), y = a.col("y");
  const Node add = a.bin(x, Operator::Plus, y);
  // The right operand is pushed first and the left one last, so x is popped before y.
  EXPECT_EQ(pop_order(a, add), (std::vector<Node>{add, x, y}));

  const Node w = a.col("w"), t = a.col("t"), o = a.col("o");
  const Node tern = a.ex.add(ExprNode{an::Ternary{w, t, o}});
  // The predicate is pushed first and so comes out last: the stack holds w, o, t from bottom to
  // top.
  EXPECT_EQ(pop_order(a, tern), (std::vector<Node>{tern, t, o, w}));

  const Node f = a.col("f"), p = a.col("p"), k = a.col("k");
  const Node win = a.ex.add(ExprNode{an::Window{f, {p}, std::pair{k, SingleSortOptions{}}, {}}});
  EXPECT_EQ(pop_order(a, win), (std::vector<Node>{win, f, p, k}));

  const Node q = a.lit_int(1);
  const Node quant = a.ex.add(
      ExprNode{an::Agg{Aggregation{AggregationKind::Quantile, x, false, 0, q, QuantileRule::Linear}}});
  std::vector<Node> v;
  expr_node_collect_inputs(a.ex.get(quant), v);
  // This reads the raw push order from bottom to top, with no popping: the quantile q lies below
  // x, so a stack walk would visit x first.
  EXPECT_EQ(v, (std::vector<Node>{q, x}));  // expr on top

  // A column is a leaf and must leave the stack untouched, which is what lets the walk in
  // pop_order end.
  NodeStack none;
  expr_node_push_inputs(a.ex.get(x), none);
  EXPECT_TRUE(none.empty());
}

TEST(ToExprTest, ConvertsOneToOne) {
  Arenas a;
  const Node sum = a.agg(AggregationKind::Sum, a.col("a"));
  const Node s = a.alias(sum, "s");
  // The same node is converted twice so that equal content and separate storage can both be
  // checked.
  Expr e1 = expr_node_to_expr(s, a.ex);
  Expr e2 = expr_node_to_expr(s, a.ex);
  EXPECT_EQ(e1.display(), e2.display());
  const auto* al = e1.get_if<ex::Alias>();
  ASSERT_NE(al, nullptr);
  EXPECT_EQ(al->name.view(), "s");
  const auto* ag = al->input->get_if<ex::Agg>();
  ASSERT_NE(ag, nullptr);
  EXPECT_EQ(ag->kind, AggKind::Sum);
  EXPECT_NE(ag->input->get_if<ex::Column>(), nullptr);
  // Two conversions share no blocks.
  EXPECT_NE(al->input.get(), e2.get_if<ex::Alias>()->input.get());

  const Node win = a.ex.add(ExprNode{an::Window{a.col("f"), {a.col("p")}, std::nullopt, {}}});
  Expr w = expr_node_to_expr(win, a.ex);
  const auto* we = w.get_if<ex::Window>();
  ASSERT_NE(we, nullptr);
  EXPECT_FALSE(we->order_by.has_value());
  EXPECT_EQ(we->partition_by.size(), 1u);

  const Node tern = a.ex.add(ExprNode{an::Ternary{a.col("w"), a.col("t"), a.col("o")}});
  Expr te = expr_node_to_expr(tern, a.ex);
  const auto* t = te.get_if<ex::Ternary>();
  ASSERT_NE(t, nullptr);
  // Predicate and truthy are checked by name because the walk order of a ternary (t, o, w) differs
  // from its field order (w, t, o), so mixed-up operands would show here.
  EXPECT_EQ(t->predicate->get_if<ex::Column>()->name.view(), "w");
  EXPECT_EQ(t->truthy->get_if<ex::Column>()->name.view(), "t");
}

}  // namespace
}  // namespace vexil::plan
