/// Tests of the lowering's literal folding and plan-time literal conversion: the value tables of both.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "vexil-plan/plans/aexpr/expr_ir_ops.h"
#include "vexil-plan/plans/conversion/lowering_services.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

namespace lv = litv;

// Puts `l op r` into an arena of its own and runs `simplify_expr` on the binary node, so no case
// can see nodes of another. An empty return normally means that the expression was left alone; an
// error or a result that is not a literal also returns empty, but fails an expectation first.
std::optional<LitValue> fold(LitValue l, Operator op, LitValue r) {
  NodeArena<ExprNode> arena;
  const Node a = arena.add({an::Literal{std::move(l)}});
  const Node b = arena.add({an::Literal{std::move(r)}});
  const Node n = arena.add({an::BinaryOp{a, op, b}});
  Result<std::optional<ExprNode>> out = simplify_expr(arena, n);
  EXPECT_TRUE(out.has_value());
  // There are two levels to unwrap: the Result says whether simplification failed, and the
  // optional inside it whether a rewrite was made.
  if (!out.has_value() || !*out) return std::nullopt;
  const auto* lit = (*out)->get_if<an::Literal>();
  EXPECT_NE(lit, nullptr);
  return lit ? std::optional<LitValue>(lit->value) : std::nullopt;
}

TEST(LiteralFoldingTest, ValueTable) {
  // NaN equals itself and ranks above 1e300 in the table, unlike the comparison operators of C++,
  // so folding must not simply apply `==` and `>` to the two doubles.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Dividing this by -1 would give 2^63, one more than the largest int64_t, so the case must stay
  // unfolded rather than overflow.
  const int64_t min64 = std::numeric_limits<int64_t>::min();
  struct Case {
    const char* label;
    LitValue l;
    Operator op;
    LitValue r;
    std::optional<LitValue> want;  // none: not folded
  };
  // Integer Divide rounds down and the remainder takes the divisor's sign: -7 // 2 is -4 with
  // remainder 1, as -4 * 2 + 1 = -7, and 7 % -2 is -1, as -4 * -2 - 1 = 7. Divide on dynamic
  // floats does not round, and yields a Float64: 7.0 // 2.0 is 3.5. Addition wraps at the width of
  // its type, so Int8 127 + 1 is -128. Integer division or remainder by zero, operands of
  // different kinds and strings are left unfolded.
  const Case cases[] = {
      {"7 // 2", {lv::Int32{7}}, Operator::Divide, {lv::Int32{2}}, LitValue{lv::Int32{3}}},
      {"-7 // 2", {lv::Int32{-7}}, Operator::Divide, {lv::Int32{2}}, LitValue{lv::Int32{-4}}},
      {"-7 % 2", {lv::Int32{-7}}, Operator::Modulus, {lv::Int32{2}}, LitValue{lv::Int32{1}}},
      {"7 % -2", {lv::Int32{7}}, Operator::Modulus, {lv::Int32{-2}}, LitValue{lv::Int32{-1}}},
      {"unsigned 7 // 2", {lv::UInt32{7}}, Operator::Divide, {lv::UInt32{2}}, LitValue{lv::UInt32{3}}},
      {"1 / 2", {lv::Int64{1}}, Operator::TrueDivide, {lv::Int64{2}}, LitValue{lv::Float64{0.5}}},
      {"dyn 1 / 2", {lv::DynInt{1}}, Operator::TrueDivide, {lv::DynInt{2}}, LitValue{lv::DynFloat{0.5}}},
      {"dyn 7.0 // 2.0", {lv::DynFloat{7.0}}, Operator::Divide, {lv::DynFloat{2.0}}, LitValue{lv::Float64{3.5}}},
      {"dyn remainder", {lv::DynFloat{-7.0}}, Operator::Modulus, {lv::DynFloat{2.0}}, LitValue{lv::DynFloat{1.0}}},
      {"floor_div is left to evaluation", {lv::DynFloat{7.0}}, Operator::FloorDivide, {lv::DynFloat{2.0}}, std::nullopt},
      {"int8 wraps", {lv::Int8{127}}, Operator::Plus, {lv::Int8{1}}, LitValue{lv::Int8{-128}}},
      {"dyn int wraps at 128 bits", {lv::DynInt{std::numeric_limits<__int128>::max()}}, Operator::Plus, {lv::DynInt{1}},
       LitValue{lv::DynInt{std::numeric_limits<__int128>::min()}}},
      {"dyn int exact", {lv::DynInt{__int128(1) << 70}}, Operator::Multiply, {lv::DynInt{4}},
       LitValue{lv::DynInt{__int128(1) << 72}}},
      {"NaN == NaN", {lv::Float64{nan}}, Operator::Eq, {lv::Float64{nan}}, LitValue{lv::Boolean{true}}},
      {"dyn NaN == NaN, as evaluated", {lv::DynFloat{nan}}, Operator::Eq, {lv::DynFloat{nan}}, LitValue{lv::Boolean{true}}},
      {"NaN above numbers", {lv::Float64{nan}}, Operator::Gt, {lv::Float64{1e300}}, LitValue{lv::Boolean{true}}},
      {"-0.0 == 0.0", {lv::Float32{-0.0f}}, Operator::Eq, {lv::Float32{0.0f}}, LitValue{lv::Boolean{true}}},
      {"unsigned compare", {lv::UInt64{1}}, Operator::Lt, {lv::UInt64{~uint64_t(0)}}, LitValue{lv::Boolean{true}}},
      {"true & false", {lv::Boolean{true}}, Operator::And, {lv::Boolean{false}}, LitValue{lv::Boolean{false}}},
      {"true xor true", {lv::Boolean{true}}, Operator::Xor, {lv::Boolean{true}}, LitValue{lv::Boolean{false}}},
      {"false < true", {lv::Boolean{false}}, Operator::Lt, {lv::Boolean{true}}, LitValue{lv::Boolean{true}}},
      {"true + true", {lv::Boolean{true}}, Operator::Plus, {lv::Boolean{true}}, std::nullopt},
      {"mixed kinds", {lv::Int32{1}}, Operator::Plus, {lv::Int64{1}}, std::nullopt},
      {"division by zero", {lv::Int32{5}}, Operator::Divide, {lv::Int32{0}}, std::nullopt},
      {"remainder by zero", {lv::Int32{5}}, Operator::Modulus, {lv::Int32{0}}, std::nullopt},
      {"unsigned division by zero", {lv::UInt64{5}}, Operator::Divide, {lv::UInt64{0}}, std::nullopt},
      {"dyn remainder by zero", {lv::DynInt{5}}, Operator::Modulus, {lv::DynInt{0}}, std::nullopt},
      {"min // -1", {lv::Int64{min64}}, Operator::Divide, {lv::Int64{-1}}, std::nullopt},
      {"strings", {lv::String{NameStr("a")}}, Operator::Eq, {lv::String{NameStr("a")}}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<LitValue> got = fold(c.l, c.op, c.r);
    // An assertion rather than an expectation, because `*c.want` is read below whenever something
    // was folded, and that is only valid if the table expected a fold.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.label;
    if (got) {
      EXPECT_TRUE(*got == *c.want) << c.label;
    }
  }
}

TEST(FunctionRewriteTest, ReverseAndNot) {
  NodeArena<ExprNode> arena;
  const Node a = arena.add({an::Column{NameStr("a")}});
  const Node b = arena.add({an::Column{NameStr("b")}});
  // Adds a one-input function over an existing node to the shared arena and returns its index, so
  // calls can be nested, as in the double negation below.
  auto fn = [&](FunctionKind k, Node input) {
    return arena.add({an::Function{{expr_ir_from_node(input, arena)}, std::move(k), {}}});
  };
  // Returns the replacement node itself, which is not yet in the arena. Nodes it refers to, such
  // as the operands of a BinaryOp, are looked up in the arena by index.
  auto rewrite = [&](Node n) -> std::optional<ExprNode> {
    Result<std::optional<ExprNode>> r = simplify_expr(arena, n);
    EXPECT_TRUE(r.has_value());
    return r.has_value() ? *r : std::nullopt;
  };
  const FunctionKind reverse = FunctionKind::of(FunctionVariant::Reverse);
  const FunctionKind negation = FunctionKind::boolean(FunctionKind::Boolean::Not);

  // reverse(sort) sorts the other way with nulls at the other end; a limited sort and a column stay.
  std::optional<ExprNode> r = rewrite(fn(reverse, arena.add({an::Sort{a, {}}})));
  ASSERT_TRUE(r && r->get_if<an::Sort>());
  // The sort was built with default options, and both flags come back set: reversing the output
  // moves the nulls to the other end as well as turning the order round.
  EXPECT_TRUE(r->get_if<an::Sort>()->options.descending);
  EXPECT_TRUE(r->get_if<an::Sort>()->options.nulls_last);
  // With a limit the two orders of work differ. Taking the first 3 of 1, 2, 3, 4 and reversing
  // gives 3, 2, 1, while a flipped sort limited to 3 would give 4, 3, 2.
  SingleSortOptions limited;
  limited.limit = 3;
  EXPECT_FALSE(rewrite(fn(reverse, arena.add({an::Sort{a, limited}}))).has_value());
  EXPECT_FALSE(rewrite(fn(reverse, a)).has_value());
  SortMultipleOptions by;
  by.descending = {true, false};
  by.nulls_last = {false, true};
  r = rewrite(fn(reverse, arena.add({an::SortBy{a, {a, b}, by}})));
  ASSERT_TRUE(r && r->get_if<an::SortBy>());
  // Each key is flipped on its own, so {true, false} becomes {false, true}; a single common flag
  // would not be enough.
  EXPECT_EQ(r->get_if<an::SortBy>()->sort_options.descending, (std::vector<bool>{false, true}));
  EXPECT_EQ(r->get_if<an::SortBy>()->sort_options.nulls_last, (std::vector<bool>{true, false}));
  by.maintain_order = true;
  // Reversing a stable sort also reverses rows with equal keys, whereas a flipped stable sort
  // keeps them in input order. The results would differ on ties, so the function has to stay.
  EXPECT_FALSE(rewrite(fn(reverse, arena.add({an::SortBy{a, {a, b}, by}}))).has_value());

  // not: literals, comparisons, De Morgan, double negation and null tests.
  r = rewrite(fn(negation, arena.add({an::Literal{{lv::Boolean{true}}}})));
  ASSERT_TRUE(r && r->get_if<an::Literal>());
  EXPECT_TRUE(r->get_if<an::Literal>()->value == LitValue{lv::Boolean{false}});
  // Each comparison is paired with the operator that gives its negation; an empty second entry
  // means that the not is kept, as for EqValidity.
  const std::pair<Operator, std::optional<Operator>> complements[] = {
      {Operator::Lt, Operator::GtEq}, {Operator::Eq, Operator::NotEq}, {Operator::GtEq, Operator::Lt},
      {Operator::EqValidity, std::nullopt}};
  for (auto [op, want] : complements) {
    r = rewrite(fn(negation, arena.add({an::BinaryOp{a, op, b}})));
    ASSERT_EQ(r.has_value(), want.has_value());
    if (r) {
      EXPECT_EQ(r->get_if<an::BinaryOp>()->op, *want);
    }
  }
  r = rewrite(fn(negation, arena.add({an::BinaryOp{a, Operator::LogicalAnd, b}})));
  ASSERT_TRUE(r && r->get_if<an::BinaryOp>());
  // By De Morgan, not(a and b) is (not a) or (not b). The input uses LogicalAnd, but the result
  // carries Or, not LogicalOr.
  EXPECT_EQ(r->get_if<an::BinaryOp>()->op, Operator::Or);
  // The negated operand is a new function node, which the rewrite has already added to the arena;
  // the returned BinaryOp only holds its index.
  const auto* left = arena.get(r->get_if<an::BinaryOp>()->left).get_if<an::Function>();
  ASSERT_NE(left, nullptr);
  EXPECT_EQ(left->function, negation);
  EXPECT_EQ(left->inputs[0].node(), a);
  r = rewrite(fn(negation, fn(negation, b)));
  ASSERT_TRUE(r && r->get_if<an::Column>());
  // Two negations cancel out, so the rewrite hands back the inner column node itself and not
  // another function around it.
  EXPECT_EQ(r->get_if<an::Column>()->name, "b");
  r = rewrite(fn(negation, fn(FunctionKind::boolean(FunctionKind::Boolean::IsNull), a)));
  ASSERT_TRUE(r && r->get_if<an::Function>());
  // A null test answers true or false even for a null, so its negation is simply the opposite
  // test.
  EXPECT_EQ(r->get_if<an::Function>()->function, FunctionKind::boolean(FunctionKind::Boolean::IsNotNull));
}

TEST(FunctionRewriteTest, NullTestsBecomeNullCounts) {
  NodeArena<ExprNode> arena;
  const Node a = arena.add({an::Column{NameStr("a")}});
  const Node b = arena.add({an::Column{NameStr("b")}});
  const Node one = arena.add({an::Literal{{lv::Int64{1}}}});
  // An input that is not a plain column. Rewrites that need the length mention the input twice,
  // once in the length and once in the null count, and the table expects them for the column `a`
  // but not for this expression. Rewrites that mention it once are expected for both.
  const Node a1 = arena.add({an::BinaryOp{a, Operator::Plus, one}});
  auto fn = [&](FunctionKind k, std::vector<Node> inputs) {
    std::vector<ExprIR> irs;
    for (Node n : inputs) irs.push_back(expr_ir_from_node(n, arena));
    return arena.add({an::Function{std::move(irs), std::move(k), {}}});
  };
  // For Count, `flag` makes the aggregation include nulls, which is the difference between len and
  // count in the table.
  auto agg = [&](AggregationKind kind, Node input, bool flag = false) {
    Aggregation x;
    x.kind = kind;
    x.input = input;
    x.flag = flag;
    return arena.add({an::Agg{x}});
  };
  auto boolean = [](FunctionKind::Boolean sub) { return FunctionKind::boolean(sub); };
  const FunctionKind is_null = boolean(FunctionKind::Boolean::IsNull);
  const FunctionKind is_not_null = boolean(FunctionKind::Boolean::IsNotNull);
  const FunctionKind any = boolean(FunctionKind::Boolean::Any);
  const FunctionKind all = boolean(FunctionKind::Boolean::All);
  const FunctionKind drop_nulls = FunctionKind::of(FunctionVariant::DropNulls);

  // The shape a rewrite gives: a null_count over `inputs`, or a BinaryOp of one and the count of `a` with nulls
  // (`len_left`: the count on the left) or the UInt32 zero.
  enum class Shape { None, NullCount, LenMinusNulls, NullsLessLen, LenEqualNulls, NullsGtZero, NullsEqZero };
  // The nodes are built while the table is being filled, all in the one arena, so the entries of
  // `inputs` can be compared with a rewrite's inputs by index.
  struct Case {
    const char* label;
    Node node;
    Shape want;
    std::vector<Node> inputs;  // of the null_count
  };
  // Take a = [1, null, 3], with length 3 and one null. sum(is_not_null(a)) becomes 3 - 1 = 2,
  // any(is_not_null(a)) becomes 1 < 3, which is true, and all(is_null(a)) becomes 3 == 1, which is
  // false. count(is_null(a)) stays, because a null test yields no nulls: its count is the length,
  // not the number of nulls in `a`.
  const Case cases[] = {
      {"sum(is_null(a, b))", agg(AggregationKind::Sum, fn(is_null, {a, b})), Shape::NullCount, {a, b}},
      {"sum(is_null(a + 1))", agg(AggregationKind::Sum, fn(is_null, {a1})), Shape::NullCount, {a1}},
      {"sum(is_not_null(a))", agg(AggregationKind::Sum, fn(is_not_null, {a})), Shape::LenMinusNulls, {a}},
      {"sum(is_not_null(a + 1))", agg(AggregationKind::Sum, fn(is_not_null, {a1})), Shape::None, {}},
      {"count(drop_nulls(a))", agg(AggregationKind::Count, fn(drop_nulls, {a})), Shape::LenMinusNulls, {a}},
      {"len(drop_nulls(a))", agg(AggregationKind::Count, fn(drop_nulls, {a}), true), Shape::LenMinusNulls, {a}},
      {"count(drop_nulls(a + 1))", agg(AggregationKind::Count, fn(drop_nulls, {a1})), Shape::None, {}},
      {"count(is_null(a))", agg(AggregationKind::Count, fn(is_null, {a})), Shape::None, {}},
      {"max(is_null(a))", agg(AggregationKind::Max, fn(is_null, {a})), Shape::None, {}},
      {"any(is_null(a + 1))", fn(any, {fn(is_null, {a1})}), Shape::NullsGtZero, {a1}},
      {"any(is_not_null(a))", fn(any, {fn(is_not_null, {a})}), Shape::NullsLessLen, {a}},
      {"any(is_not_null(a + 1))", fn(any, {fn(is_not_null, {a1})}), Shape::None, {}},
      {"all(is_null(a))", fn(all, {fn(is_null, {a})}), Shape::LenEqualNulls, {a}},
      {"all(is_null(a + 1))", fn(all, {fn(is_null, {a1})}), Shape::None, {}},
      {"all(is_not_null(a + 1))", fn(all, {fn(is_not_null, {a1})}), Shape::NullsEqZero, {a1}},
      {"any(a)", fn(any, {a}), Shape::None, {}},
  };
  auto is_null_count = [&](Node n, const std::vector<Node>& inputs) {
    const auto* f = arena.get(n).get_if<an::Function>();
    if (f == nullptr || f->function != FunctionKind::of(FunctionVariant::NullCount)) return false;
    // A null count reduces its input to one value. The node has to say so through this flag, so a
    // rewrite that produced the right function with the wrong options fails here.
    if ((f->options.flags & FunctionOptions::kReturnsScalar) == 0) return false;
    std::vector<Node> got;
    for (const ExprIR& e : f->inputs) got.push_back(e.node());
    return got == inputs;
  };
  auto is_len_of_a = [&](Node n) {
    const auto* g = arena.get(n).get_if<an::Agg>();
    // Without `flag` the aggregation would count only the values that are not null, and
    // subtracting the nulls from that would remove them twice.
    return g != nullptr && g->agg.kind == AggregationKind::Count && g->agg.flag && g->agg.input == a;
  };
  auto is_zero = [&](Node n) {
    const auto* l = arena.get(n).get_if<an::Literal>();
    // The type is part of the check: the zero has to be a UInt32 literal.
    return l != nullptr && l->value == LitValue{lv::UInt32{0}};
  };
  for (const Case& c : cases) {
    Result<std::optional<ExprNode>> r = simplify_expr(arena, c.node);
    ASSERT_TRUE(r.has_value()) << c.label;
    ASSERT_EQ(r->has_value(), c.want != Shape::None) << c.label;
    if (c.want == Shape::None) continue;
    if (c.want == Shape::NullCount) {
      // The checker takes an index, so the returned node is first added to the arena. The BinaryOp
      // shapes below need no such step, since their operands are already there.
      EXPECT_TRUE(is_null_count(arena.add(**r), c.inputs)) << c.label;
      continue;
    }
    const auto* op = (*r)->get_if<an::BinaryOp>();
    ASSERT_NE(op, nullptr) << c.label;
    // The side on which the length stands is checked too. It decides the result for Minus and Lt,
    // and is a fixed convention for Eq.
    switch (c.want) {
      case Shape::LenMinusNulls:
        EXPECT_EQ(op->op, Operator::Minus) << c.label;
        EXPECT_TRUE(is_len_of_a(op->left) && is_null_count(op->right, c.inputs)) << c.label;
        break;
      case Shape::NullsLessLen:
        EXPECT_EQ(op->op, Operator::Lt) << c.label;
        EXPECT_TRUE(is_null_count(op->left, c.inputs) && is_len_of_a(op->right)) << c.label;
        break;
      case Shape::LenEqualNulls:
        EXPECT_EQ(op->op, Operator::Eq) << c.label;
        EXPECT_TRUE(is_len_of_a(op->left) && is_null_count(op->right, c.inputs)) << c.label;
        break;
      // These two shapes differ only in the operator: any(is_null) asks for a null count above
      // zero, all(is_not_null) for a count equal to zero. Neither needs the length.
      case Shape::NullsGtZero:
      case Shape::NullsEqZero:
        EXPECT_EQ(op->op, c.want == Shape::NullsGtZero ? Operator::Gt : Operator::Eq) << c.label;
        EXPECT_TRUE(is_null_count(op->left, c.inputs) && is_zero(op->right)) << c.label;
        break;
      // None and NullCount have already left the loop body through `continue`, so this only
      // completes the switch.
      default: break;
    }
  }
}

TEST(LiteralCastTest, ValueTable) {
  const DataType date = DataType::date();
  struct Case {
    const char* label;
    LitValue lit;
    DataType target;
    std::optional<LitValue> want;
  };
  // A Datetime converts to the day it falls in, rounding down: 86400000 ms is exactly day 1, and
  // -1 ms is day -1, where truncation toward zero would give day 0. An Int64 of 300 does not fit
  // Int8 and gives an empty result, not an error.
  const Case cases[] = {
      {"dyn int to Int64", {lv::DynInt{5}}, DataType::int64(), LitValue{lv::Int64{5}}},
      {"dyn float to Float32", {lv::DynFloat{1.5}}, DataType::float32(), LitValue{lv::Float32{1.5f}}},
      {"dyn int to Categorical", {lv::DynInt{5}}, DataType::categorical(nullptr, CategoryOrder::Physical), std::nullopt},
      {"one day to Date", {lv::Datetime{86400000, TimeUnit::Milliseconds, std::nullopt}}, date, LitValue{lv::Date{1}}},
      {"one ms before 1970 to Date", {lv::Datetime{-1, TimeUnit::Milliseconds, std::nullopt}}, date, LitValue{lv::Date{-1}}},
      {"Int64 unchanged", {lv::Int64{3}}, DataType::int64(), LitValue{lv::Int64{3}}},
      {"Int64 to Int8", {lv::Int64{3}}, DataType::int8(), LitValue{lv::Int8{3}}},
      {"Int64 out of Int8", {lv::Int64{300}}, DataType::int8(), std::nullopt},
      {"String to Categorical", {lv::String{NameStr("a")}}, DataType::categorical(nullptr, CategoryOrder::Physical),
       std::nullopt},
      {"Null to Int64", LitValue::null(), DataType::int64(), std::nullopt},
  };
  for (const Case& c : cases) {
    // An empty optional is a successful outcome meaning that no literal was produced, so errors
    // are ruled out here before the table is consulted.
    ASSERT_OK_AND_ASSIGN(std::optional<LitValue> got, literal_cast(c.lit, c.target, true));
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.label;
    if (got) {
      EXPECT_TRUE(*got == *c.want) << c.label;
    }
  }
  // 2^64 does not fit Int64. For a dynamic integer this is an error, unlike the typed Int64 of 300
  // above, which merely yields nothing for Int8.
  EXPECT_ENGINE_ERROR(InvalidOperation, "too large for Vexil",
                      literal_cast({lv::DynInt{__int128(1) << 64}}, DataType::int64(), true));
}

}  // namespace
}  // namespace vexil::plan
