/// Tests of Expr lowering (names, materialisation, refused forms) and Expr expansion.
#include <gtest/gtest.h>

#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/conversion/expr_expansion.h"
#include "vexil-plan/plans/conversion/expr_names.h"
#include "vexil-plan/plans/conversion/lower_expr.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

using Kind = ExprOutputName::Kind;

// The 128-bit parameter lets a test pass values above the int64_t range, such as 2^63 for a gather
// index. The literal stays untyped until lowering decides whether its position needs a concrete
// integer type.
Expr dyn_int(__int128 v) { return lit(LitValue{litv::DynInt{v}}); }
Expr add(Expr a, Expr b) { return binary_expr(std::move(a), Operator::Plus, std::move(b)); }

TEST(LowerExprTest, OutputNamesFollowTheFirstNamingEvent) {
  struct Case {
    const char* what;
    Expr expr;
    Kind kind;
    const char* name;
  };
  // An alias overrides whatever name comes up from below it, so the outermost alias decides.
  // Without one, the leftmost leaf names the expression.
  std::vector<Case> cases;
  cases.push_back({"alias over column", alias(col("a"), NameStr("b")), Kind::Alias, "b"});
  cases.push_back({"outer alias wins", alias(alias(col("a"), NameStr("b")), NameStr("c")), Kind::Alias, "c"});
  // In 1 + a the left operand is the literal, so the result is called "literal" and the column
  // name is ignored. The next case swaps the operands and gets "a".
  cases.push_back({"literal on the left", add(dyn_int(1), col("a")), Kind::LiteralLhs, "literal"});
  cases.push_back({"column on the left", add(col("a"), dyn_int(1)), Kind::ColumnLhs, "a"});
  // len reads no column, yet it counts as a literal on the left with its own fixed name.
  cases.push_back({"len", len(), Kind::LiteralLhs, "len"});
  cases.push_back({"aggregation", sum(col("x")), Kind::ColumnLhs, "x"});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    NodeArena<ExprNode> arena;
    // The expression is moved out of the case, which is why the loop takes a mutable reference.
    // The expected kind and name are separate members and stay readable afterwards.
    ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(std::move(c.expr), arena));
    EXPECT_EQ(ir.output_name_inner().kind, c.kind);
    EXPECT_EQ(ir.output_name(), c.name);
    // Stripped aliases add no node: the root is the last node added.
    EXPECT_EQ(ir.node().idx, arena.len() - 1);
    // Node values are plain arena indexes, so this loop visits everything lowering added,
    // including nodes the root might not reach.
    for (size_t i = 0; i < arena.len(); ++i) EXPECT_NE(arena.get(Node{i}).kind(), ExprNodeKind::Alias);
  }
}

// The two entry points treat an alias differently: the unaliased form discards both the node and
// the name, while lower_expr_to_node keeps the alias as a real node. The first test's entry point
// lies between them, dropping the node but keeping the name.
TEST(LowerExprTest, AliasModes) {
  NodeArena<ExprNode> arena;
  ASSERT_OK_AND_ASSIGN(ExprIR unaliased,
                       lower_expr_to_expr_ir_unaliased(alias(col("a"), NameStr("b")), arena));
  // The name falls back to that of the column, as if the alias "b" had never been written.
  EXPECT_EQ(unaliased.output_name_inner(), ExprOutputName::column_lhs(NameStr("a")));
  EXPECT_EQ(arena.len(), 1u);

  NodeArena<ExprNode> kept;
  ASSERT_OK_AND_ASSIGN(Node root, lower_expr_to_node(alias(col("a"), NameStr("b")), kept));
  // The length is asserted before the indexed reads below. Inputs are added before the node that
  // uses them, so the column is node 0 and the alias is the root.
  ASSERT_EQ(kept.len(), 2u);
  EXPECT_EQ(kept.get(Node{0}).kind(), ExprNodeKind::Column);
  EXPECT_EQ(kept.get(root).kind(), ExprNodeKind::Alias);
}

// The initializer lists condition c, then-value x and otherwise-value y, but the arena receives x,
// c, y and last the ternary itself. The output name is the then-branch's x, not the name of the
// condition.
TEST(LowerExprTest, TernaryNamedFromThenBranchAndLoweredThenConditionOtherwise) {
  Expr t(ex::Ternary{share(col("c")), share(col("x")), share(col("y"))});
  NodeArena<ExprNode> arena;
  ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(std::move(t), arena));
  EXPECT_EQ(ir.output_name(), "x");
  ASSERT_EQ(arena.len(), 4u);
  EXPECT_EQ(arena.get(Node{0}).get_if<an::Column>()->name, "x");
  EXPECT_EQ(arena.get(Node{1}).get_if<an::Column>()->name, "c");
  EXPECT_EQ(arena.get(Node{2}).get_if<an::Column>()->name, "y");
}

// An index literal takes the first type that can hold it. 3 fits Int32, 2^40 exceeds 2^31 - 1 and
// needs Int64, and 2^63 is one above the Int64 maximum and needs UInt64.
TEST(LowerExprTest, GatherIndexIsMaterialisedBySize) {
  struct Case {
    __int128 v;
    LitKind kind;
  };
  // The shifts below are done in 128 bits, since 1 << 40 would overflow a plain int and 1 << 63
  // would not fit a signed 64-bit value.
  const __int128 one = 1;
  for (Case c : {Case{3, LitKind::Int32}, Case{one << 40, LitKind::Int64},
                 Case{one << 63, LitKind::UInt64}}) {
    NodeArena<ExprNode> arena;
    Expr g(ex::Gather{share(col("a")), share(dyn_int(c.v)), false});
    ASSERT_OK_AND_ASSIGN(Node root, lower_expr_to_node(std::move(g), arena));
    const auto* gather = arena.get(root).get_if<an::Gather>();
    ASSERT_NE(gather, nullptr);
    EXPECT_EQ(arena.get(gather->index).get_if<an::Literal>()->value.kind(), c.kind);
  }
  // A dynamic literal that is an operand of an operator stays dynamic.
  NodeArena<ExprNode> arena;
  // The same 3 that became Int32 as a gather index keeps its DynInt kind here, so it is the
  // position that triggers materialisation, not the value.
  ASSERT_OK_AND_ASSIGN(Node root, lower_expr_to_node(add(col("a"), dyn_int(3)), arena));
  const auto* b = arena.get(root).get_if<an::BinaryOp>();
  EXPECT_EQ(arena.get(b->right).get_if<an::Literal>()->value.kind(), LitKind::DynInt);
}

// All three aggregations go into one arena. Handles are indexes, so s and c still find their nodes
// after later calls have appended more.
TEST(LowerExprTest, AggregationKindsMapByKind) {
  NodeArena<ExprNode> arena;
  ASSERT_OK_AND_ASSIGN(Node s, lower_expr_to_node(sum(col("a")), arena));
  ASSERT_OK_AND_ASSIGN(Node c, lower_expr_to_node(count(col("a"), true), arena));
  ASSERT_OK_AND_ASSIGN(Node d, lower_expr_to_node(std_dev(col("a"), 1), arena));
  EXPECT_EQ(arena.get(s).get_if<an::Agg>()->agg.kind, AggregationKind::Sum);
  EXPECT_EQ(arena.get(c).get_if<an::Agg>()->agg.kind, AggregationKind::Count);
  // The second argument of count arrives as flag, and the second argument of std_dev as ddof.
  // Losing either would silently change the computed result.
  EXPECT_TRUE(arena.get(c).get_if<an::Agg>()->agg.flag);
  EXPECT_EQ(arena.get(d).get_if<an::Agg>()->agg.kind, AggregationKind::Std);
  EXPECT_EQ(arena.get(d).get_if<an::Agg>()->agg.ddof, 1);
}

// A wildcard or a positional column stands for columns that only a schema can resolve, so these
// forms must be expanded before lowering. They are refused both as the root and below an operator.
TEST(LowerExprTest, MultiColumnFormsAreRefused) {
  NodeArena<ExprNode> arena;
  EXPECT_ENGINE_ERROR(InvalidOperation, "'Expr: *' not allowed in this context/location",
                      lower_expr_to_node(Expr(ex::Wildcard{}), arena));
  EXPECT_ENGINE_ERROR(InvalidOperation, "not allowed in this context/location",
                      lower_expr_to_node(add(col("a"), Expr(ex::Nth{0})), arena));
}

// The reduction folds from the left: a, b, c becomes (a AND b) AND c. The arena then holds a, b,
// the first operator, c and the second operator, five nodes in all. An operator at index 2 shows
// that the first pair is combined before c is added.
TEST(LowerExprTest, HorizontalReductionsBecomeOperatorChains) {
  NodeArena<ExprNode> arena;
  Expr all(ex::Function{{col("a"), col("b"), col("c")},
                        FunctionKind::boolean(FunctionKind::Boolean::AllHorizontal), {}});
  ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(std::move(all), arena));
  EXPECT_EQ(ir.output_name(), "a");
  ASSERT_EQ(arena.len(), 5u);
  EXPECT_EQ(arena.get(Node{2}).kind(), ExprNodeKind::BinaryOp);
  EXPECT_EQ(arena.get(Node{4}).get_if<an::BinaryOp>()->op, Operator::LogicalAnd);
}

// Lowering must walk this nesting without using one call frame per level. The last round has i =
// 99999, which is odd, so the outermost alias is "x", and only the column itself reaches the
// arena.
TEST(LowerExprTest, DeepNestingDoesNotExhaustTheStack) {
  Expr e = col("a");
  for (int i = 0; i < 100000; ++i) e = alias(std::move(e), NameStr(i % 2 ? "x" : "y"));
  NodeArena<ExprNode> arena;
  ASSERT_OK_AND_ASSIGN(ExprIR ir, lower_expr_to_expr_ir(std::move(e), arena));
  EXPECT_EQ(arena.len(), 1u);
  EXPECT_EQ(ir.output_name(), "x");
}

// Both the order and the types matter to the expansion tests: a, b, c sit at positions 0, 1, 2,
// and each has a different type.
Schema abc() {
  Schema s;
  s.insert(NameStr("a"), DataType::int64());
  s.insert(NameStr("b"), DataType::string());
  s.insert(NameStr("c"), DataType::float64());
  return s;
}

// Builds a selection by name list. Nothing checks the names against a schema here, so a test can
// ask for a column that does not exist.
Expr cols(std::vector<NameStr> names) {
  return Expr(ex::Columns{std::make_shared<const std::vector<NameStr>>(std::move(names))});
}

TEST(ExprExpansionTest, MultiColumnForms) {
  const Schema s = abc();
  // Expands a single expression against the abc schema. With no keys given, no column is held back
  // from a wildcard.
  auto expand = [&](Expr e, std::vector<Expr> keys = {}) {
    std::vector<Expr> in;
    in.push_back(std::move(e));
    return expand_expressions(std::move(in), s, keys);
  };
  ASSERT_OK_AND_ASSIGN(auto wild, expand(Expr(ex::Wildcard{})));
  EXPECT_EQ(wild, (std::vector<Expr>{col("a"), col("b"), col("c")}));

  Expr excl(ex::Exclude{share(Expr(ex::Wildcard{})), {ExcludedItem{NameStr("b")}}});
  ASSERT_OK_AND_ASSIGN(auto excluded, expand(std::move(excl)));
  EXPECT_EQ(excluded, (std::vector<Expr>{col("a"), col("c")}));

  // Grouping keys are left out of a wildcard. With key a, the sum over the wildcard expands to one
  // sum for b and one for c.
  std::vector<Expr> keys{col("a")};
  ASSERT_OK_AND_ASSIGN(auto agg, expand(sum(Expr(ex::Wildcard{})), keys));
  EXPECT_EQ(agg, (std::vector<Expr>{sum(col("b")), sum(col("c"))}));

  // List order, not schema order; names need not exist.
  ASSERT_OK_AND_ASSIGN(auto listed, expand(add(cols({NameStr("c"), NameStr("zz")}), dyn_int(2))));
  EXPECT_EQ(listed, (std::vector<Expr>{add(col("c"), dyn_int(2)), add(col("zz"), dyn_int(2))}));

  // Two lists in one expression are refused even when their lengths match, so they are not paired
  // up element by element.
  EXPECT_ENGINE_ERROR(ComputeError, "expanding more than one `col` is not allowed",
                      expand(add(cols({NameStr("a"), NameStr("b")}), cols({NameStr("c"), NameStr("b")}))));

  // The types are listed float first, but the result is a, c: selection by type follows schema
  // order, unlike selection by name.
  Expr by_type(ex::DtypeColumns{{DataType::float64(), DataType::int64()}});
  ASSERT_OK_AND_ASSIGN(auto typed, expand(std::move(by_type)));
  EXPECT_EQ(typed, (std::vector<Expr>{col("a"), col("c")}));

  // Positions keep the order of the list, and negative ones count from the end, so {-1, 0} over
  // three columns gives c, a.
  auto idx = [](std::vector<int64_t> v) {
    return Expr(ex::IndexColumns{std::make_shared<const std::vector<int64_t>>(std::move(v))});
  };
  ASSERT_OK_AND_ASSIGN(auto by_pos, expand(idx({-1, 0})));
  EXPECT_EQ(by_pos, (std::vector<Expr>{col("c"), col("a")}));
  // Position 5 lies past the three columns and is dropped without an error, leaving only a.
  ASSERT_OK_AND_ASSIGN(auto beyond, expand(idx({0, 5})));
  EXPECT_EQ(beyond, (std::vector<Expr>{col("a")}));
  // A negative position that is still negative after adding the width is an error, and the message
  // shows the adjusted value: -4 + 3 = -1.
  EXPECT_ENGINE_ERROR(ComputeError, "invalid column index -1", expand(idx({-4, 0})));
}

TEST(ExprExpansionTest, NthAndNameRules) {
  const Schema s = abc();
  auto one = [&](Expr e) -> Result<std::vector<Expr>> {
    std::vector<Expr> in;
    in.push_back(std::move(e));
    return expand_expressions(std::move(in), s, {});
  };
  ASSERT_OK_AND_ASSIGN(auto last, one(Expr(ex::Nth{-1})));
  EXPECT_EQ(last, std::vector<Expr>{col("c")});
  // Unlike an index list, which drops such a position, an out-of-range Nth still yields one
  // expression: a column literally named "nth".
  ASSERT_OK_AND_ASSIGN(auto out_of_range, one(Expr(ex::Nth{7})));
  EXPECT_EQ(out_of_range, std::vector<Expr>{col("nth")});

  // Keeping the name turns into an alias to the leftmost column, so a + b is explicitly named a.
  ASSERT_OK_AND_ASSIGN(auto kept, one(Expr(ex::NameKeep{share(add(col("a"), col("b")))})));
  EXPECT_EQ(kept, std::vector<Expr>{alias(add(col("a"), col("b")), NameStr("a"))});
  // The renaming wrapper must be outermost. Below the sum it is refused rather than moved up.
  Expr nested = sum(Expr(ex::NameKeep{share(col("a"))}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "`keep`, `suffix`, `prefix` should be last expression",
                      one(std::move(nested)));
}

// The output name takes the leftmost leaf and accepts a + b, while the root column name demands a
// single column and rejects the same expression.
TEST(ExprNamesTest, OutputAndLeafNames) {
  ASSERT_OK_AND_ASSIGN(NameStr a, expr_output_name(add(col("a"), col("b"))));
  EXPECT_EQ(a, "a");
  EXPECT_ENGINE_ERROR(ComputeError, "this expression may produce multiple output names",
                      expr_output_name(cols({NameStr("a"), NameStr("b")})));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot determine output column without a context",
                      expr_output_name(Expr(ex::Wildcard{})));
  EXPECT_ENGINE_ERROR(ComputeError, "found more than one root column name",
                      expr_root_column_name(add(col("a"), col("b"))));
  // Leaves are collected from left to right without removing duplicates, so a used twice is listed
  // twice.
  EXPECT_EQ(expr_leaf_column_names(add(col("a"), add(col("a"), col("b")))),
            (std::vector<NameStr>{NameStr("a"), NameStr("a"), NameStr("b")}));
}

}  // namespace
}  // namespace vexil::plan
