/*
 * Checks the expression tree that users build: copying, sharing, equality, hashing, destruction
 * and display. Builders take expressions by value and nest them, either through shared blocks or
 * through expression lists, and the deep tests cover both kinds. The display tests compare whole
 * texts and also check that a sink refusing a write ends the output at once. Other tests compare
 * expressions built in two ways, which relies on equality looking at structure and not at
 * addresses.
 */
#include "vexil-plan/dsl/expr.h"

#include <gtest/gtest.h>

#include <unordered_set>

#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::plan {
namespace {

// Deep enough that a walk using one call frame per level would be likely to overflow the stack.
constexpr int kDeep = 100000;

Expr deep_alias_chain(int n) {
  Expr e = col("a");
  // Moving `e` into the builder hands the growing tree over instead of keeping a second holder of
  // it at every level.
  for (int i = 0; i < n; ++i) e = alias(std::move(e), "x");
  return e;
}

// Nesting through expression lists (copied element by element) rather than shared blocks.
Expr deep_function_chain(int n) {
  Expr e = col("a");
  for (int i = 0; i < n; ++i) e = boolean_function(std::move(e), FunctionKind::Boolean::Not);
  return e;
}

TEST(ExprTest, DeepTreesSurviveEveryWalk) {
  // `a` and `b` are built separately, so their equality cannot be settled by a shared address,
  // while `c` is a copy of `a`.
  for (auto make : {deep_alias_chain, deep_function_chain}) {
    Expr a = make(kDeep);
    Expr b = make(kDeep);
    Expr c = a;  // copy
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    EXPECT_EQ(a.hash(), b.hash());
    std::string text = a.display();
    EXPECT_EQ(text.rfind("col(\"a\")", 0), 0u);
    // One level less differs only at the far end of the chain, so the comparison has to go all the
    // way down.
    Expr d = make(kDeep - 1);
    EXPECT_FALSE(a == d);
  }  // destruction of all of them
}

TEST(ExprTest, SharedSubtreesOutliveTheirParents) {
  // `inner` is passed as a copy, so `outer` has to keep the subtree alive once `inner` is moved
  // away and dropped.
  Expr inner = alias(col("a"), "b");
  Expr outer = alias(inner, "c");
  { Expr drop = std::move(inner); }
  EXPECT_EQ(outer.display(), "col(\"a\").alias(\"b\").alias(\"c\")");
}

TEST(ExprTest, EqualityAndHash) {
  // The two zeros compare equal, so they must also hash alike, or equal expressions could land in
  // different buckets of a hash set.
  EXPECT_TRUE(lit({litv::Float64{0.0}}) == lit({litv::Float64{-0.0}}));
  EXPECT_EQ(lit({litv::Float64{0.0}}).hash(), lit({litv::Float64{-0.0}}).hash());
  Expr nan = lit({litv::Float64{std::nan("")}});
  EXPECT_FALSE(nan == Expr(nan.storage()));  // NaN differs from NaN, even through a copy
  EXPECT_FALSE(col("a") == col("b"));
  // Variants that differ only in NaN handling or in strictness must stay distinct.
  EXPECT_FALSE(min(col("a")) == nan_min(col("a")));
  EXPECT_FALSE(cast(col("a"), DataType::int64()) == strict_cast(col("a"), DataType::int64()));
  // The two sums are equal and collapse into one entry, which leaves 2 of the 3.
  std::unordered_set<Expr> set{sum(col("a")), sum(col("a")), mean(col("a"))};
  EXPECT_EQ(set.size(), 2u);
}

TEST(ExprTest, TakeOrCloneMovesOnlyWhenSoleHolder) {
  ExprRef only = share(col("a"));
  const Expr* addr = only.get();
  Expr taken = take_or_clone(std::move(only));
  EXPECT_EQ(taken.display(), "col(\"a\")");
  (void)addr;
  // With a second holder present the value has to be copied, since moving it out would empty what
  // `other` sees.
  ExprRef shared = share(col("b"));
  ExprRef other = shared;
  Expr copy = take_or_clone(std::move(shared));
  EXPECT_EQ(other->display(), "col(\"b\")");  // the other holder still sees the value
  EXPECT_EQ(copy.display(), "col(\"b\")");
}

TEST(ExprTest, ColumnBuilderWildcard) {
  // Only the exact name "*" becomes a wildcard; a longer name containing a star and the empty name
  // stay ordinary columns.
  EXPECT_EQ(col("*").kind(), ExprKind::Wildcard);
  EXPECT_EQ(col("**").kind(), ExprKind::Column);
  EXPECT_EQ(col("*a").kind(), ExprKind::Column);
  EXPECT_EQ(col("").kind(), ExprKind::Column);
  EXPECT_EQ(std::get<ex::Column>(col(std::string(25, 'x')).storage()).name.size(), 25u);
}

// Pins the text of each form. Some texts differ from the builder's name: Divide prints as //,
// implode as list(), and a quantile leaves out its argument. The first input of a function is the
// receiver and the others follow in brackets.
TEST(ExprTest, TextForm) {
  std::vector<Expr> three;
  three.push_back(col("a"));
  three.push_back(col("b"));
  three.push_back(col("c"));
  // The quote inside the second name checks that names in a column list are escaped.
  auto columns = std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{"a", "q\""});
  struct Case {
    Expr e;
    std::string text;
  } cases[] = {
      {alias(col("a"), "b"), "col(\"a\").alias(\"b\")"},
      {binary_expr(col("a"), Operator::Plus, col("b")), "[(col(\"a\")) + (col(\"b\"))]"},
      {logical_and(col("a"), col("b")), "[(col(\"a\")) & (col(\"b\"))]"},
      {logical_or(col("a"), col("b")), "[(col(\"a\")) | (col(\"b\"))]"},
      {binary_expr(col("a"), Operator::Divide, col("b")), "[(col(\"a\")) // (col(\"b\"))]"},
      {strict_cast(col("a"), DataType::int64()), "col(\"a\").strict_cast(Int64)"},
      {cast(col("a"), DataType::int32()), "col(\"a\").cast(Int32)"},
      {nan_min(col("a")), "col(\"a\").nan_min()"},
      {max(col("a")), "col(\"a\").max()"},
      {quantile(col("a"), lit({litv::Float64{0.5}}), QuantileRule::Linear), "col(\"a\").quantile()"},
      {count(col("a")), "col(\"a\").count()"},
      {std_dev(col("a"), 1), "col(\"a\").std()"},
      {implode(col("a")), "col(\"a\").list()"},
      {ex::Function{three, FunctionKind::boolean(FunctionKind::Boolean::AnyHorizontal), {}},
       "col(\"a\").any_horizontal([col(\"b\"), col(\"c\")])"},
      {boolean_function(col("a"), FunctionKind::Boolean::IsNull), "col(\"a\").is_null()"},
      {ex::Window{share(sum(col("a"))), {}, std::nullopt, {}}, "col(\"a\").sum().over([])"},
      {ex::Ternary{share(col("c")), share(col("a")), share(col("b"))},
       ".when(col(\"c\")).then(col(\"a\")).otherwise(col(\"b\"))"},
      {then_otherwise(when_then(col("p"), col("a")), col("b")),
       ".when(col(\"p\")).then(col(\"a\")).otherwise(col(\"b\"))"},
      {ex::Columns{columns}, "cols([\"a\", \"q\\\"\"])"},
      {lit(LitValue::string("x")), "String(x)"},
      {lit({litv::DynInt{-5}}), "dyn int: -5"},
      {null_literal(), "null"},
      {ex::Subplan{}, ".subplan(no_eq)"},
      {len(), "len()"},
      {col("*"), "*"},
      {ex::Selector{}, "selector"},
      {ex::Nth{-1}, "nth(-1)"},
      {ex::RenameAlias{nullptr, share(col("a"))}, ".rename_alias(col(\"a\"))"},
      {fill_nan(col("a"), lit({litv::Float64{0.0}})),
       ".when([(col(\"a\").is_not_nan()) | (col(\"a\").is_null())]).then(col(\"a\")).otherwise(0.0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.e.display(), c.text);
}

// The pending pair completes into the same expression as the direct constructor; fill_nan builds the
// ternary of its NaN test over the input and the fill.
TEST(ExprTest, TernaryConstructors) {
  const Expr direct = build_ternary(gt_eq(col("x"), lit({litv::DynInt{1}})), col("a"), null_literal());
  const Expr staged = then_otherwise(when_then(gt_eq(col("x"), lit({litv::DynInt{1}})), col("a")), null_literal());
  EXPECT_EQ(staged, direct);
  // Swapping the two branches must give a different expression, so equality has to compare them by
  // position.
  EXPECT_FALSE(staged == build_ternary(gt_eq(col("x"), lit({litv::DynInt{1}})), null_literal(), col("a")));
  // The null test sends null inputs to the branch that keeps them, so that only NaN is replaced by
  // the fill.
  const Expr nan_keep = binary_expr(boolean_function(col("a"), FunctionKind::Boolean::IsNotNan), Operator::Or,
                                    boolean_function(col("a"), FunctionKind::Boolean::IsNull));
  EXPECT_EQ(fill_nan(col("a"), lit({litv::Float64{0.0}})),
            (Expr(ex::Ternary{share(Expr(nan_keep)), share(col("a")), share(lit({litv::Float64{0.0}}))})));
}

// A sink that refuses after a byte budget.
class LimitedSink final : public TextSink {
 public:
  explicit LimitedSink(size_t budget) : budget_(budget) {}
  bool write(std::string_view t) override {
    // A refused piece is dropped whole and leaves the budget as it was. Checking first also keeps
    // the unsigned subtraction below from wrapping around.
    if (t.size() > budget_) return false;
    budget_ -= t.size();
    out += t;
    return true;
  }
  std::string out;

 private:
  size_t budget_;
};

TEST(ExprTest, RefusedWriteStopsTheDisplay) {
  // The opening col(" uses up exactly 5 bytes, so the next piece, the name, is refused and nothing
  // after it may be written.
  LimitedSink sink(5);
  EXPECT_FALSE(format_expr(alias(col("a"), "b"), sink));
  EXPECT_EQ(sink.out, "col(\"");
}

}  // namespace
}  // namespace vexil::plan
