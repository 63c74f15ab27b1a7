/// Function expressions in the lowering: the horizontal reductions, the naming of function nodes,
/// the input types the coercion reads, and the coercion of function inputs to its fixed point.
#include <gtest/gtest.h>

#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/conversion/lower_expr.h"
#include "vexil-plan/plans/conversion/lowering_optimizer.h"
#include "vexil-plan/plans/conversion/lowering_services.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using Kind = ExprOutputName::Kind;
using B = FunctionKind::Boolean;

// Builds the function node directly, with default options apart from the cast rule. The rule is
// given by hand because the coercion tests need kinds combined with a chosen rule.
Expr fn(FunctionKind kind, std::vector<Expr> inputs, InputCastRule rule = InputCastRule::None) {
  FunctionOptions o;
  o.cast_rule = rule;
  return ex::Function{std::move(inputs), std::move(kind), o};
}
// Names run from c0 to c(n-1), so a test can check that the output is named after the first input.
std::vector<Expr> columns(size_t n) {
  std::vector<Expr> out;
  for (size_t i = 0; i < n; ++i) out.push_back(col("c" + std::to_string(i)));
  return out;
}
// Walks the whole arena and not just the tree below a root, so nodes left behind by the lowering
// count as well. For that reason the cases below each start with a new arena.
size_t count_kind(const NodeArena<ExprNode>& arena, ExprNodeKind k) {
  size_t n = 0;
  for (size_t i = 0; i < arena.len(); ++i) n += arena.get(Node{i}).kind() == k ? 1 : 0;
  return n;
}

// The form depends on the number of inputs. None gives a literal, one gives a cast, 3 and 127 give
// a chain of binary operators, and 128 stays a function node with all its inputs. 127 and 128 are
// tested side by side to fix the point where the form changes.
TEST(FunctionLoweringTest, HorizontalReductionsByInputCount) {
  for (B sub : {B::AllHorizontal, B::AnyHorizontal}) {
    const bool all = sub == B::AllHorizontal;
    {
      NodeArena<ExprNode> arena;
      ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(fn(FunctionKind::boolean(sub), {}), arena));
      const auto* lit = arena.get(ir.node()).get_if<an::Literal>();
      ASSERT_NE(lit, nullptr);
      // Without inputs the result is the neutral value of the reduction: true for All, false for
      // Any. This agrees with All and Any over a column without rows.
      EXPECT_EQ(lit->value, (LitValue{litv::Boolean{all}}));
      EXPECT_EQ(ir.output_name_inner(), ExprOutputName::literal_lhs(NameStr("literal")));
    }
    {
      NodeArena<ExprNode> arena;
      // A single input needs no reduction, only the cast that makes it Boolean. It is non-strict,
      // and the output keeps the column's name.
      ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(fn(FunctionKind::boolean(sub), columns(1)), arena));
      const auto* cast = arena.get(ir.node()).get_if<an::Cast>();
      ASSERT_NE(cast, nullptr);
      EXPECT_EQ(cast->dtype, DataType::boolean());
      EXPECT_EQ(cast->options, CastOptions::NonStrict);
      EXPECT_EQ(ir.output_name_inner(), ExprOutputName::column_lhs(NameStr("c0")));
    }
    for (size_t n : {3u, 127u}) {
      NodeArena<ExprNode> arena;
      ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(fn(FunctionKind::boolean(sub), columns(n)), arena));
      // Joining n inputs pairwise takes n - 1 operators, 126 for 127 inputs. Together with the
      // zero function nodes this shows that the reduction was replaced completely.
      EXPECT_EQ(count_kind(arena, ExprNodeKind::BinaryOp), n - 1);
      EXPECT_EQ(count_kind(arena, ExprNodeKind::Function), 0u);
      EXPECT_EQ(arena.get(ir.node()).get_if<an::BinaryOp>()->op, all ? Operator::LogicalAnd : Operator::LogicalOr);
    }
    NodeArena<ExprNode> arena;
    ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(fn(FunctionKind::boolean(sub), columns(128)), arena));
    const auto* f = arena.get(ir.node()).get_if<an::Function>();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->inputs.size(), 128u);
    // At 128 inputs no part of the chain may be built, not even as unused nodes in the arena.
    EXPECT_EQ(count_kind(arena, ExprNodeKind::BinaryOp), 0u);
    EXPECT_EQ(ir.output_name(), "c0");
  }
}

// The name comes from the first input, including an alias on it, unless an alias around the
// function overrides it. The blocks use separate arenas, so the node counts and lookups do not
// mix.
TEST(FunctionLoweringTest, FunctionNodesAreNamedByTheirFirstInput) {
  const FunctionKind rev = FunctionKind::of(FunctionVariant::Reverse);
  {
    NodeArena<ExprNode> arena;
    ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(fn(rev, {alias(col("x"), NameStr("y"))}), arena));
    EXPECT_EQ(ir.output_name_inner(), ExprOutputName::alias(NameStr("y")));
    const auto& f = *arena.get(ir.node()).get_if<an::Function>();
    EXPECT_EQ(f.inputs[0].output_name_inner(), ExprOutputName::alias(NameStr("y")));
    // The alias lives on only as the output name of the input's ExprIR; the node it points to is
    // the bare column.
    EXPECT_EQ(arena.get(f.inputs[0].node()).kind(), ExprNodeKind::Column);
  }
  {
    // Without inputs: the kind's display text.
    NodeArena<ExprNode> arena;
    // With no input to take a name from, the display text is used, and it depends on the flag:
    // true gives "unique_stable".
    ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(fn(FunctionKind::flagged(FunctionVariant::Unique, true), {}),
                                                          arena));
    EXPECT_EQ(ir.output_name_inner(), ExprOutputName::literal_lhs(NameStr("unique_stable")));
  }
  {
    // An outer alias names first; the inputs do not change it.
    NodeArena<ExprNode> arena;
    ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(alias(fn(rev, {col("x")}), NameStr("z")), arena));
    EXPECT_EQ(ir.output_name_inner(), ExprOutputName::alias(NameStr("z")));
  }
  {
    // Join keys ignore alias names, but the input's own state still counts them.
    NodeArena<ExprNode> arena;
    ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir_unaliased(fn(rev, {alias(col("x"), NameStr("y"))}), arena));
    EXPECT_EQ(ir.output_name_inner(), ExprOutputName::alias(NameStr("y")));
  }
  {
    // Aliases kept as nodes elsewhere are still stripped inside function inputs.
    NodeArena<ExprNode> arena;
    // This entry point returns a bare node without an output name, so the test looks at the arena:
    // the root is the function and no Alias node is left.
    ASSERT_OK_AND_ASSIGN(Node root, lower_expr_to_node(fn(rev, {alias(col("x"), NameStr("y"))}), arena));
    EXPECT_EQ(arena.get(root).kind(), ExprNodeKind::Function);
    EXPECT_EQ(count_kind(arena, ExprNodeKind::Alias), 0u);
  }
}

Schema schema_of(std::vector<std::pair<const char*, DataType>> cols) {
  Schema s;
  for (auto& [n, t] : cols) s.insert(NameStr(n), t);
  return s;
}

// Built once on first use and shared by the tests. i32 and j32 have equal types under two names,
// for the cases where nothing has to be cast.
const Schema& test_schema() {
  static const Schema s = schema_of({{"i32", DataType::int32()},
                                     {"j32", DataType::int32()},
                                     {"i64", DataType::int64()},
                                     {"i8", DataType::int8()},
                                     {"f32", DataType::float32()},
                                     {"f64", DataType::float64()},
                                     {"dur", DataType::duration(TimeUnit::Milliseconds)},
                                     {"enm", DataType::enum_()},
                                     {"s", DataType::string()}});
  return s;
}

// Lowers `e` and returns its function node's inputs with the arena.
std::pair<an::Function, NodeArena<ExprNode>> lowered(Expr e) {
  NodeArena<ExprNode> arena;
  Result<ExprIR> ir = lower_expr_to_expr_ir(std::move(e), arena);
  EXPECT_TRUE(ir.has_value());
  // The function is copied out before the arena is moved into the pair. Its inputs refer to nodes
  // by index, so they stay usable only together with the returned arena.
  an::Function f = *arena.get(ir->node()).get_if<an::Function>();
  return {std::move(f), std::move(arena)};
}

// The lookup has three outcomes: an error when a list, categorical, binary or temporal function
// gets an input of another type, an empty optional when there is nothing to coerce, and the list
// of input types when they differ.
TEST(FunctionLoweringTest, InputTypesForCoercion) {
  using Types = std::optional<std::vector<DataType>>;
  auto input_types = [](FunctionKind kind, std::vector<Expr> in) {
    auto [f, arena] = lowered(fn(std::move(kind), std::move(in)));
    return function_input_dtypes(f.inputs, arena, test_schema(), f.function);
  };
  const FunctionKind coalesce = FunctionKind::of(FunctionVariant::Coalesce);
  EXPECT_ENGINE_ERROR(InvalidOperation, "expected List type, got: i64",
                      input_types(FunctionKind::list(FunctionKind::List::Sum), {col("i64")}));
  // An Enum is not accepted in place of a Categorical.
  EXPECT_ENGINE_ERROR(InvalidOperation, "expected Categorical type, got: enum",
                      input_types(FunctionKind::categorical(FunctionKind::Categorical::GetCategories), {col("enm")}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "expected Binary type, got: str",
                      input_types(FunctionKind::binary(FunctionKind::Binary::SizeBytes), {col("s")}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "expected Date(time)/Duration type, got: str",
                      input_types(FunctionKind::temporal(FunctionKind::Temporal::Day), {col("s")}));
  // A Duration passes the type check, and as the only input it has nothing to be matched with, so
  // no types come back.
  ASSERT_OK_AND_ASSIGN(Types dur, input_types(FunctionKind::temporal(FunctionKind::Temporal::TotalDays), {col("dur")}));
  EXPECT_FALSE(dur.has_value());
  ASSERT_OK_AND_ASSIGN(Types differ, input_types(coalesce, {col("i32"), col("i64")}));
  EXPECT_EQ(differ, (Types{{DataType::int32(), DataType::int64()}}));
  // Coercion is skipped for equal types, for a single input, for a column that is not in the
  // schema, and when one input's type is unknown, even if the known ones differ as i32 and i64 do
  // in the last case.
  const std::vector<std::vector<Expr>> nothing_to_do = {
      {col("i32"), col("j32")},
      {col("i32")},
      {col("i32"), col("missing")},
      // list.max of a non-list is Unknown(Any).
      {col("i32"), fn(FunctionKind::list(FunctionKind::List::Max), {col("i64")}), col("i64")},
  };
  for (const auto& in : nothing_to_do) {
    ASSERT_OK_AND_ASSIGN(Types t, input_types(coalesce, in));
    EXPECT_FALSE(t.has_value()) << in.size();
  }
}

// Runs the coercion on the function at `node` until it reports no change; returns the rounds taken.
Result<int> coerce_to_fixed_point(NodeArena<ExprNode>& arena, Node node) {
  // The schema is passed in directly, so the plan arena stays empty and Node{0} refers to no plan
  // node.
  NodeArena<IR> ir_arena;
  // The last round, which finds nothing to change, is counted too: 1 means there was nothing to
  // do, 2 means one replacement. The limit of 5 turns a coercion that keeps changing its own
  // output into an error instead of an endless loop.
  for (int round = 1; round <= 5; ++round) {
    VEXIL_ASSIGN_OR_RETURN(std::optional<ExprNode> next, type_coercion_in(arena, node, ir_arena, Node{0}, test_schema()));
    if (!next) return round;
    // Replacing in place keeps the same node index, so the next round starts from the coerced
    // function.
    arena.replace(node, std::move(*next));
  }
  return EngineError::compute("no fixed point");
}

// Holds the coerced function with the arena its input indices point into; the two have to travel
// together.
struct Coerced {
  an::Function f;
  NodeArena<ExprNode> arena;
  int rounds = 0;
};
Result<Coerced> coerce(Expr e) {
  NodeArena<ExprNode> arena;
  VEXIL_ASSIGN_OR_RETURN(ExprIR ir, lower_expr_to_expr_ir(std::move(e), arena));
  VEXIL_ASSIGN_OR_RETURN(int rounds, coerce_to_fixed_point(arena, ir.node()));
  // Fetched after the fixed point, because the coercion replaces the node, and copied before the
  // arena is moved.
  an::Function f = *arena.get(ir.node()).get_if<an::Function>();
  return Coerced{std::move(f), std::move(arena), rounds};
}
// Gives null when the input is not a cast, which is how the tests assert that it was left alone.
// The pointer leads into the arena of c and is valid only while c lives.
const an::Cast* cast_of(const Coerced& c, size_t input) {
  return c.arena.get(c.f.inputs[input].node()).get_if<an::Cast>();
}

// The result must be stable: a second look at the coerced function must find no more work,
// otherwise casts would pile up on casts.
TEST(FunctionLoweringTest, CoercionOfFunctionInputsReachesAFixedPoint) {
  // shift_and_fill: only the input unlike the supertype is cast (non-strict); the amount never.
  ASSERT_OK_AND_ASSIGN(Coerced saf, coerce(fn(FunctionKind::of(FunctionVariant::ShiftAndFill),
                                              {col("i32"), col("i8"), col("f64")})));
  // Values of i32 and a fill of f64 meet at Float64, so only input 0 is cast. The second round
  // then sees equal types and stops. The i8 amount plays no part in the supertype.
  EXPECT_EQ(saf.rounds, 2);
  ASSERT_NE(cast_of(saf, 0), nullptr);
  EXPECT_EQ(cast_of(saf, 0)->dtype, DataType::float64());
  EXPECT_EQ(cast_of(saf, 0)->options, CastOptions::NonStrict);
  EXPECT_EQ(cast_of(saf, 1), nullptr);
  EXPECT_EQ(cast_of(saf, 2), nullptr);
  ASSERT_OK_AND_ASSIGN(Coerced same, coerce(fn(FunctionKind::of(FunctionVariant::ShiftAndFill),
                                               {col("i32"), col("i8"), col("j32")})));
  EXPECT_EQ(same.rounds, 1);

  // To the supertype: every input unlike it gets a strict cast.
  ASSERT_OK_AND_ASSIGN(Coerced sup, coerce(fn(FunctionKind::of(FunctionVariant::Coalesce),
                                              {col("i8"), col("i64"), col("f32")}, InputCastRule::ToSupertype)));
  // None of i8, i64 and f32 is the supertype Float64 itself, so all three inputs are cast in a
  // single replacement.
  EXPECT_EQ(sup.rounds, 2);
  // The rule is switched off in the replaced node, which is what ends the rounds: with it still
  // set, the function would be taken up again.
  EXPECT_EQ(sup.f.options.cast_rule, InputCastRule::None);
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_NE(cast_of(sup, i), nullptr) << i;
    EXPECT_EQ(cast_of(sup, i)->dtype, DataType::float64());
    EXPECT_EQ(cast_of(sup, i)->options, CastOptions::Strict);
  }
  // Equal types: replaced once with the rule off, then no change.
  ASSERT_OK_AND_ASSIGN(Coerced equal, coerce(fn(FunctionKind::of(FunctionVariant::Coalesce), {col("i32"), col("j32")},
                                                InputCastRule::ToSupertype)));
  // Two rounds although no cast is added: the first only switches the rule off. The shift_and_fill
  // case with equal types takes one round, as it has no rule to clear.
  EXPECT_EQ(equal.rounds, 2);
  EXPECT_EQ(cast_of(equal, 0), nullptr);

  // Lossless to the first: a float never goes into an integer; the other way it is cast.
  EXPECT_ENGINE_ERROR(InvalidOperation, "cannot cast lossless between i64 and f64",
                      coerce(fn(FunctionKind::of(FunctionVariant::FillNull), {col("i64"), col("f64")},
                                InputCastRule::LosslessToFirst)));
  // With the order turned round, the first input is the float, and the integer is cast to it. The
  // rule looks at the first input's type as the target, so swapping the inputs decides between an
  // error and a cast.
  ASSERT_OK_AND_ASSIGN(Coerced lossless, coerce(fn(FunctionKind::of(FunctionVariant::FillNull),
                                                   {col("f64"), col("i64")}, InputCastRule::LosslessToFirst)));
  EXPECT_EQ(cast_of(lossless, 0), nullptr);
  ASSERT_NE(cast_of(lossless, 1), nullptr);
  EXPECT_EQ(cast_of(lossless, 1)->dtype, DataType::float64());

  // No supertype at all.
  EXPECT_ENGINE_ERROR(InvalidOperation, "could not determine supertype of: [i32, binary] in expression 'coalesce'",
                      coerce(fn(FunctionKind::of(FunctionVariant::Coalesce),
                                {col("i32"), cast(col("s"), DataType::binary())}, InputCastRule::ToSupertype)));
}

}  // namespace
}  // namespace vexil::plan
