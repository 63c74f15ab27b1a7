/// Tests of literal folding and plan-time literal casts through the engine: every folded query answers what
/// the same query answers with simplification off, and the values the folding table gives.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "vexil-lazy/tests/both_ways.h"
#include "vexil-lazy/tests/temp_dir.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

using plan::Expr;
using plan::Operator;
namespace lv = plan::litv;

// Runs small select queries over a two-row CSV file and compares the optimised result with the
// plain one. The fixture writes the file before each test, and every call of scan() builds a fresh
// lazy frame on it, because a collect consumes its frame. Most expressions come from a table of
// cases: both results must agree in rows and schema, and where the case names a value, the first
// row must hold it. A query that cannot be collected both ways must also fail when collected
// plainly.
class FoldQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("f.csv");
    test_files::write_text(path_, "a\n1\n2\n");
  }
  LazyFrame scan() const {
    Result<LazyFrame> lf = CsvScanBuilder(path_).finish();
    EXPECT_TRUE(lf.has_value());
    return std::move(*lf);
  }
  test_files::TempDir dir_;
  std::string path_;
};

Expr lit_of(plan::LitValue v) { return plan::lit(std::move(v)); }

TEST_F(FoldQueryTest, FoldedLiteralsAnswerAsEvaluated) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* label;
    Expr e;
    std::string want;  // the first row's debug text; empty: only both roads compared
  };
  constexpr auto Not = plan::FunctionKind::Boolean::Not;
  constexpr auto IsNull = plan::FunctionKind::Boolean::IsNull;
  // Both operands are literals, so the whole expression is constant and does not depend on the
  // file's rows.
  auto b = [](plan::LitValue l, Operator op, plan::LitValue r) { return plan::binary_expr(lit_of(std::move(l)), op, lit_of(std::move(r))); };
  // Integer division rounds down and the remainder follows the divisor's sign: -7 // 2 is -4, so
  // -7 % 2 is -7 + 8 = 1, and 7 % -2 is 7 - 8 = -1. Float operands are not rounded, so 7.0 // 2.0
  // stays 3.5. Int8 addition wraps from 127 to -128, and NaN equals itself. The cases on column a
  // are judged at its first value, 1: there a < 2 holds, so its negation is false.
  const Case cases[] = {
      {"7 // 2", b({lv::Int32{7}}, Operator::Divide, {lv::Int32{2}}), "Int32(3)"},
      {"-7 // 2", b({lv::Int32{-7}}, Operator::Divide, {lv::Int32{2}}), "Int32(-4)"},
      {"-7 % 2", b({lv::Int32{-7}}, Operator::Modulus, {lv::Int32{2}}), "Int32(1)"},
      {"7 % -2", b({lv::Int32{7}}, Operator::Modulus, {lv::Int32{-2}}), "Int32(-1)"},
      {"1 / 2", b({lv::Int64{1}}, Operator::TrueDivide, {lv::Int64{2}}), "Float64(0.5)"},
      {"dyn 1 / 2", b({lv::DynInt{1}}, Operator::TrueDivide, {lv::DynInt{2}}), "Float64(0.5)"},
      {"dyn 7.0 // 2.0", b({lv::DynFloat{7.0}}, Operator::Divide, {lv::DynFloat{2.0}}), "Float64(3.5)"},
      {"127i8 + 1", b({lv::Int8{127}}, Operator::Plus, {lv::Int8{1}}), "Int8(-128)"},
      {"NaN == NaN", b({lv::Float64{nan}}, Operator::Eq, {lv::Float64{nan}}), "Boolean(true)"},
      {"dyn NaN == NaN", b({lv::DynFloat{nan}}, Operator::Eq, {lv::DynFloat{nan}}), "Boolean(true)"},
      {"dyn NaN != NaN", b({lv::DynFloat{nan}}, Operator::NotEq, {lv::DynFloat{nan}}), "Boolean(false)"},
      {"true & false", b({lv::Boolean{true}}, Operator::And, {lv::Boolean{false}}), "Boolean(false)"},
      {"5 // 0 stays", b({lv::Int32{5}}, Operator::Divide, {lv::Int32{0}}), ""},
      {"5 % 0 stays", b({lv::Int64{5}}, Operator::Modulus, {lv::Int64{0}}), ""},
      {"dyn wide product", b({lv::DynInt{3000000000LL}}, Operator::Multiply, {lv::DynInt{2}}), "Int64(6000000000)"},
      {"cast of a dyn int", plan::cast(lit_of({lv::DynInt{5}}), DataType::int8()), "Int8(5)"},
      {"cast of a datetime to date",
       plan::cast(lit_of({lv::Datetime{-1, TimeUnit::Milliseconds, std::nullopt}}), DataType::date()), ""},
      {"strict cast out of range", plan::strict_cast(lit_of({lv::Int64{300}}), DataType::int8()), ""},
      {"not of a comparison", plan::boolean_function(plan::binary_expr(plan::col("a"), Operator::Lt, lit_of({lv::Int64{2}})), Not),
       "Boolean(false)"},
      {"not of a conjunction",
       plan::boolean_function(plan::logical_and(plan::binary_expr(plan::col("a"), Operator::Gt, lit_of({lv::Int64{0}})),
                                                plan::binary_expr(plan::col("a"), Operator::Lt, lit_of({lv::Int64{2}}))),
                              Not),
       "Boolean(false)"},
      {"double negation", plan::boolean_function(plan::boolean_function(plan::binary_expr(plan::col("a"), Operator::Eq, lit_of({lv::Int64{1}})), Not), Not),
       "Boolean(true)"},
      {"not of a null test", plan::boolean_function(plan::boolean_function(plan::col("a"), IsNull), Not), "Boolean(true)"},
      {"not of a literal", plan::boolean_function(lit_of({lv::Boolean{true}}), Not), "Boolean(false)"},
  };
  for (const Case& c : cases) {
    // The lambda builds the query anew for each road. Selecting a beside the expression puts the
    // result r at column index 1.
    Result<test_support::BothWays> both = test_support::collect_both_ways(
        [&] { return scan().select({plan::col("a"), plan::alias(c.e, NameStr("r"))}); });
    if (!both.has_value()) {
      // A query the engine refuses must be refused with folding on and off alike.
      Result<DataFrame> plain = collect_lazy(scan().select({plan::col("a"), plan::alias(c.e, NameStr("r"))})
                                                 .with_flags(test_support::plain_flags()));
      // On failure the message shows the error of the two-way collect, since the plain query
      // itself gave a frame and has none.
      EXPECT_FALSE(plain.has_value()) << c.label << ": " << both.error().display();
      continue;
    }
    EXPECT_EQ(test_support::rows_in_order(both->optimised), test_support::rows_in_order(both->plain)) << c.label;
    // The row texts carry values but no column names, so the schemas are compared as well.
    EXPECT_EQ(*both->optimised.schema(), *both->plain.schema()) << c.label;
    if (!c.want.empty()) {
      // Row 0 exists because the file has two rows, which the unchecked access relies on.
      const AnyValue v = both->optimised.columns()[1].materialized_series().get_value_unchecked(0);
      EXPECT_EQ(any_value_debug(v), c.want) << c.label;
    }
  }
}

// Implode gathers the column into one list, [1, 2], and explode turns that list back into one row
// per value. The result must be the original two rows in order, still Int64.
TEST_F(FoldQueryTest, ExplodeUndoesImplode) {
  DataFrame df = test_support::expect_same_both_ways(
      [&] { return scan().select({plan::Expr(plan::ex::Explode{plan::share(plan::implode(plan::col("a")))})}); });
  EXPECT_EQ(test_support::rows_in_order(df), (std::vector<std::string>{"Int64(1)|", "Int64(2)|"}));
}

}  // namespace
}  // namespace vexil::lazy
