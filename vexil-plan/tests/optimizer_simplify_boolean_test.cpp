/// Tests of the Boolean and negation simplification rule, through the rule stack and the optimizer
/// driver.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/plan_builders.h"
#include "vexil-plan/plans/ir/tree_format.h"
#include "vexil-plan/plans/optimizer/optimizer.h"
#include "vexil-plan/plans/optimizer/rule_stack.h"
#include "vexil-plan/plans/optimizer/rules/simplify_boolean.h"
#include "vexil-plan/tests/optimizer_test_support.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using test::Arenas;
using test::col_ir;

// A compact text of an expression: col names, literal values, "(l & r)", "neg(x)".
std::string shape(const NodeArena<ExprNode>& ex, Node n) {
  // The result is compared as exact text, so the spacing and the parentheses here must match the
  // strings in the case table below.
  const ExprNode& e = ex.get(n);
  if (const auto* c = e.get_if<an::Column>()) return std::string(c->name.view());
  if (const auto* l = e.get_if<an::Literal>()) {
    // Checked before DynInt so that a Boolean prints as a word; literals of other types all
    // collapse to "lit", so a row cannot tell those apart.
    if (const auto* b = std::get_if<litv::Boolean>(&l->value.v)) return b->v ? "true" : "false";
    if (const auto* i = std::get_if<litv::DynInt>(&l->value.v))
      return std::to_string(int64_t(i->v));
    return "lit";
  }
  if (const auto* b = e.get_if<an::BinaryOp>()) {
    // LogicalAnd gets its own spelling, which lets the table show that the rule left it as
    // LogicalAnd and did not turn it into And. Operators other than this one use operator_text.
    const std::string op = b->op == Operator::LogicalAnd ? "&&" : std::string(operator_text(b->op));
    return "(" + shape(ex, b->left) + " " + op + " " + shape(ex, b->right) + ")";
  }
  // Any function prints as "neg" with its first input only, so this text does not prove which
  // function it was; at(0) throws if the input list is empty.
  if (const auto* f = e.get_if<an::Function>())
    return "neg(" + shape(ex, f->inputs.at(0).node()) + ")";
  return "?";
}

Node lit_bool(Arenas& a, bool v) {
  return a.ex.add(ExprNode{an::Literal{LitValue{litv::Boolean{v}}}});
}

// Builds a new list on each call, so no rule object is carried from one case to the next.
RuleList simplify_only() {
  RuleList rules;
  rules.push_back(std::make_unique<SimplifyBooleanRule>());
  return rules;
}

SchemaRef ab() { return test::schema_of({{"a", DataType::boolean()}, {"b", DataType::int64()}}); }

// Runs every expression twice, as a filter predicate and as a select expression, because the
// position decides some results. For example `true & a` becomes `a` in the filter but stays whole
// in the select, while `a & true` becomes `a` in both.
TEST(SimplifyBooleanTest, CaseTableInAFilterAndInASelect) {
  struct Case {
    std::string label;
    bool want_changed_in_select;
    // The text that shape() must give after the rule has settled, one for each position; a row
    // that expects no rewrite repeats the input expression here.
    std::string in_filter, in_select;
  };
  // Built by a function of the arena, so every case gets fresh nodes in both plan nodes.
  using Build = Node (*)(Arenas&);
  // A constant result is expected only when both operands are literals: `1 | true` folds to
  // `true`, but `a | true` stays, since folding it would drop the column from the expression.
  const std::pair<Build, Case> cases[] = {
      {[](Arenas& a) { return a.bin(lit_bool(a, false), Operator::Or, a.col("a")); },
       {"false | a", false, "a", "(false | a)"}},
      {[](Arenas& a) { return a.bin(a.col("a"), Operator::Or, lit_bool(a, false)); },
       {"a | false", true, "a", "a"}},
      {[](Arenas& a) { return a.bin(a.lit_int(1), Operator::Or, lit_bool(a, true)); },
       {"1 | true", true, "true", "true"}},
      {[](Arenas& a) { return a.bin(a.col("a"), Operator::Or, lit_bool(a, true)); },
       {"a | true", false, "(a | true)", "(a | true)"}},
      {[](Arenas& a) { return a.bin(lit_bool(a, true), Operator::Or, a.lit_int(5)); },
       {"true | 5", true, "true", "true"}},
      {[](Arenas& a) { return a.bin(lit_bool(a, true), Operator::Or, a.col("a")); },
       {"true | a", false, "(true | a)", "(true | a)"}},
      {[](Arenas& a) { return a.bin(lit_bool(a, true), Operator::And, a.col("a")); },
       {"true & a", false, "a", "(true & a)"}},
      {[](Arenas& a) { return a.bin(a.col("a"), Operator::And, lit_bool(a, true)); },
       {"a & true", true, "a", "a"}},
      {[](Arenas& a) { return a.bin(a.col("a"), Operator::And, lit_bool(a, false)); },
       {"a & false", false, "(a & false)", "(a & false)"}},
      {[](Arenas& a) { return a.bin(a.lit_int(0), Operator::And, lit_bool(a, false)); },
       {"0 & false", true, "false", "false"}},
      {[](Arenas& a) { return a.bin(lit_bool(a, false), Operator::And, a.lit_int(3)); },
       {"false & 3", true, "false", "false"}},
      {[](Arenas& a) { return a.bin(lit_bool(a, true), Operator::LogicalAnd, a.col("a")); },
       {"logical and untouched", false, "(true && a)", "(true && a)"}},
      {[](Arenas& a) {
         // The inner `a | false` folds to `a` in both positions. The outer `true &` then goes only
         // in the filter, so the select ends at `(true & a)`.
         return a.bin(lit_bool(a, true), Operator::And,
                      a.bin(a.col("a"), Operator::Or, lit_bool(a, false)));
       },
       {"nested", true, "a", "(true & a)"}},
  };
  for (const auto& [build, c] : cases) {
    SCOPED_TRACE(c.label);
    Arenas a;
    const Node scan = a.csv_scan(ab());
    const Node pred = build(a);
    const Node filter = a.ir.add(IR{ir::Filter{scan, col_ir(pred, "a")}});
    RuleList rules = simplify_only();
    // The returned root is not needed: the rewritten expression is read back through the filter's
    // own predicate node in the arena.
    ASSERT_OK(rule_stack_optimize(rules, a.ex, a.ir, filter));
    EXPECT_EQ(shape(a.ex, a.ir.get(filter).get_if<ir::Filter>()->predicate.node()), c.in_filter);

    // Built a second time because the run above may already have rewritten the nodes under pred,
    // and the select must start from the untouched form.
    const Node expr = build(a);
    const Node select =
        a.ir.add(IR{ir::Select{scan, {col_ir(expr, "a")}, ab(), ProjectionOptions{}}});
    ASSERT_OK(rule_stack_optimize(rules, a.ex, a.ir, select));
    EXPECT_EQ(shape(a.ex, a.ir.get(select).get_if<ir::Select>()->expr[0].node()), c.in_select);
  }
}

// Covers three outcomes: signed and floating-point literals fold and keep their type, an unsigned
// literal stays a function, and so does a negation whose input is a column or that has more than
// one input.
TEST(SimplifyBooleanTest, NegationOfLiteralsFolds) {
  Arenas a;
  const Node scan = a.csv_scan(ab());
  auto negate = [&](Node in) {
    return a.ex.add(
        ExprNode{an::Function{{col_ir(in, "x")}, FunctionKind::negate(), FunctionOptions{}}});
  };
  auto literal = [&](LitValue v) { return a.ex.add(ExprNode{an::Literal{std::move(v)}}); };
  // The edge of the type: +128 does not fit in 8 bits, so the fold is expected to wrap back to
  // -128 instead of failing or widening.
  const Node i8 = negate(literal(LitValue{litv::Int8{-128}}));
  const Node i32 = negate(literal(LitValue{litv::Int32{7}}));
  const Node f64 = negate(literal(LitValue{litv::Float64{0.0}}));
  const Node nan =
      negate(literal(LitValue{litv::Float32{std::numeric_limits<float>::quiet_NaN()}}));
  const Node dyn = negate(literal(LitValue{litv::DynInt{5}}));
  const Node u32 = negate(literal(LitValue{litv::UInt32{3}}));
  const Node column = negate(a.col("b"));
  // The first input is a literal that could be folded by itself; the second input is what must
  // stop the fold.
  const Node two_inputs = a.ex.add(ExprNode{
      an::Function{{col_ir(literal(LitValue{litv::Int32{1}}), "x"), col_ir(a.col("b"), "b")},
                   FunctionKind::negate(),
                   FunctionOptions{}}});
  std::vector<ExprIR> exprs;
  for (Node n : {i8, i32, f64, nan, dyn, u32, column, two_inputs}) exprs.push_back(col_ir(n, "x"));
  const Node select = a.ir.add(IR{ir::Select{scan, exprs, ab(), ProjectionOptions{}}});
  RuleList rules = simplify_only();
  ASSERT_OK(rule_stack_optimize(rules, a.ex, a.ir, select));
  // Valid only for a node that has become a Literal, since get_if gives null for other kinds. The
  // nodes expected to stay functions are checked through kind() instead.
  auto lit_of = [&](Node n) -> const LitValue& { return a.ex.get(n).get_if<an::Literal>()->value; };
  ASSERT_EQ(a.ex.get(i8).kind(), ExprNodeKind::Literal);
  EXPECT_EQ(std::get<litv::Int8>(lit_of(i8).v).v, -128);
  // std::get throws when the variant holds another type, so these lines check the literal's type
  // as well as its value.
  EXPECT_EQ(std::get<litv::Int32>(lit_of(i32).v).v, -7);
  const double neg_zero = std::get<litv::Float64>(lit_of(f64).v).v;
  // -0.0 compares equal to 0.0, so this line alone would pass without a negation; the signbit
  // check below tells the two apart.
  EXPECT_EQ(neg_zero, 0.0);
  EXPECT_TRUE(std::signbit(neg_zero));
  const float neg_nan = std::get<litv::Float32>(lit_of(nan).v).v;
  EXPECT_TRUE(std::isnan(neg_nan));
  EXPECT_TRUE(std::signbit(neg_nan));
  EXPECT_EQ(int64_t(std::get<litv::DynInt>(lit_of(dyn).v).v), -5);
  EXPECT_EQ(a.ex.get(u32).kind(), ExprNodeKind::Function);
  EXPECT_EQ(a.ex.get(column).kind(), ExprNodeKind::Function);
  EXPECT_EQ(a.ex.get(two_inputs).kind(), ExprNodeKind::Function);
}

// A filter kept as a Filter loses its leading `true`; pushed into the scan the predicate still
// reads a > 1.
TEST(SimplifyBooleanTest, TheDriverDropsALeadingTrueFromAFilter) {
  // The process id in the name keeps test processes that run at the same time from sharing one
  // file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("vexil_simplify_" + std::to_string(::getpid()) + ".csv"))
                               .string();
  // The temporary stream closes at the end of this statement, so the rows are on disk before a
  // scan opens the file.
  std::ofstream(path) << "a,b\n1,x\n2,y\n";
  // Each call builds the plan and its arenas afresh, and returns text, which stays usable after
  // those arenas are gone.
  auto optimized = [&](uint32_t flags) -> Result<std::string> {
    NodeArena<IR> ir;
    NodeArena<ExprNode> ex;
    std::vector<Node> scratch;
    QueryPlan scan = plan_scan_csv(ScanInputs::paths({path}), io::CsvReadOptions{}, true,
                                   std::nullopt, true, std::nullopt);
    const Expr pred =
        binary_expr(lit(LitValue{litv::Boolean{true}}), Operator::And,
                    binary_expr(col("a"), Operator::Gt, lit(LitValue{litv::Int64{1}})));
    VEXIL_ASSIGN_OR_RETURN(
        Node root, run_optimizer(plan_filter(std::move(scan), pred), flags, ir, ex, scratch, {}));
    return plan_text(PlanRef{root, ir, ex});
  };
  // Clearing the pushdown bit keeps the Filter node in the plan, which makes its simplified
  // predicate visible in the text.
  Result<std::string> kept =
      optimized(OptimizationFlags::kDefault & ~OptimizationFlags::kPredicatePushdown);
  Result<std::string> pushed = optimized(OptimizationFlags::kDefault);
  // Removed before the assertions, because a failing ASSERT leaves the test at once and would
  // leave the file behind.
  std::filesystem::remove(path);
  ASSERT_OK(kept);
  EXPECT_NE(kept->find("FILTER [(col(\"a\")) > (1)]"), std::string::npos) << *kept;
  EXPECT_EQ(kept->find("true"), std::string::npos) << *kept;
  ASSERT_OK(pushed);
  EXPECT_NE(pushed->find("(col(\"a\")) > (1)"), std::string::npos) << *pushed;
}

}  // namespace
}  // namespace vexil::plan
