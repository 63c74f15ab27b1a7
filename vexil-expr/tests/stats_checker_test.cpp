/// Tests of the comparison statistics checker on hand-built statistics.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-testing/testing.h"

namespace vexil::expr {
namespace {

namespace lv = plan::litv;

arrow::SharedArray ints(std::vector<std::optional<int64_t>> v) {
  return std::make_shared<arrow::PrimitiveArray<int64_t>>(arrow::PrimitiveArray<int64_t>::from_options(v));
}

// Statistics of x (Int64), s (String) and a column w without minimum; y is in the schema but not described.
io::BatchStats stats_of(std::optional<int64_t> min, std::optional<int64_t> max) {
  io::BatchStats b;
  b.schema = std::make_shared<const Schema>(schema_from_fields(
      {Field{"x", DataType::int64()}, Field{"s", DataType::string()}, Field{"w", DataType::int64()},
       Field{"y", DataType::int64()}}));
  std::vector<std::optional<std::string_view>> texts{"a", "c"};
  const arrow::SharedArray s_minmax(StringColumn::from_options(NameStr("s"), texts).chunks()[0]->boxed_clone());
  b.stats = {io::ColumnStats{Field{"x", DataType::int64()}, nullptr, ints({min}), ints({max})},
             io::ColumnStats{Field{"s", DataType::string()}, nullptr, s_minmax, s_minmax},
             io::ColumnStats{Field{"w", DataType::int64()}, nullptr, nullptr, ints({9})}};
  b.num_rows = 10;
  return b;
}

const SchemaRef& query_schema() {
  static const SchemaRef s = std::make_shared<const Schema>(schema_from_fields(
      {Field{"x", DataType::int64()}, Field{"y", DataType::int64()}, Field{"s", DataType::string()},
       Field{"w", DataType::int64()}}));
  return s;
}

struct Side {
  EvalExprRef eval;
  plan::Expr expr;
};

Side column(const char* name) {
  plan::Expr e(plan::ex::Column{NameStr(name)});
  return {make_column_eval(NameStr(name), e, query_schema()), e};
}

Side literal(int64_t v) {
  plan::Expr e(plan::ex::Literal{plan::LitValue{lv::Int64{v}}});
  return {make_literal_eval(plan::LitValue{lv::Int64{v}}, e), e};
}

plan::Operator plan_op(BinaryOperator op) {
  switch (op) {
    case BinaryOperator::Equal: return plan::Operator::Eq;
    case BinaryOperator::NotEqual: return plan::Operator::NotEq;
    case BinaryOperator::Less: return plan::Operator::Lt;
    case BinaryOperator::Greater: return plan::Operator::Gt;
    case BinaryOperator::Multiply: return plan::Operator::Multiply;
    case BinaryOperator::BoolAnd: return plan::Operator::LogicalAnd;
    default: return plan::Operator::LogicalOr;
  }
}

Side binary(Side l, BinaryOperator op, Side r) {
  plan::Expr e(plan::ex::BinaryOp{std::make_shared<const plan::Expr>(l.expr), plan_op(op),
                                  std::make_shared<const plan::Expr>(r.expr)});
  return {make_binary_eval(l.eval, op, r.eval, e, true, false, false), e};
}

Result<bool> may_match(const Side& s, const io::BatchStats& stats) {
  const StatsChecker* c = s.eval->as_stats_checker();
  EXPECT_NE(c, nullptr);
  return c->may_match(stats);
}

TEST(StatsCheckerTest, ComparisonsAgainstMinAndMax) {
  using B = BinaryOperator;
  struct Case {
    Side pred;
    std::optional<int64_t> min, max;
    bool want;
  } cases[] = {
      {binary(column("x"), B::Greater, literal(5)), 1, 3, false},
      {binary(column("x"), B::Greater, literal(5)), 1, 6, true},
      {binary(column("x"), B::Equal, literal(5)), 1, 3, false},
      {binary(column("x"), B::Equal, literal(5)), 5, 5, true},
      {binary(column("x"), B::Equal, literal(0)), 1, 3, false},
      {binary(literal(5), B::Less, column("x")), 1, 5, false},
      {binary(literal(5), B::Less, column("x")), 1, 6, true},
      {binary(column("x"), B::NotEqual, literal(4)), 4, 4, false},
      {binary(column("x"), B::NotEqual, literal(4)), 4, 5, true},
      {binary(column("x"), B::Less, literal(1)), 1, 5, false},
      // A null in the statistics, or no minimum at all: nothing is proven.
      {binary(column("x"), B::Greater, literal(5)), std::nullopt, 3, true},
      {binary(column("w"), B::Greater, literal(50)), 1, 3, true},
      // Arithmetic never prunes.
      {binary(column("x"), B::Multiply, literal(2)), 1, 3, true},
      // A comparison the statistics cannot evaluate reads the batch.
      {binary(column("s"), B::Greater, literal(5)), 1, 3, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].pred.expr.display());
    ASSERT_OK_AND_ASSIGN(bool got, may_match(cases[i].pred, stats_of(cases[i].min, cases[i].max)));
    EXPECT_EQ(got, cases[i].want);
  }
}

TEST(StatsCheckerTest, AndStopsAtAProvenEmptySideAndOrAtAPossibleOne) {
  using B = BinaryOperator;
  // y has no statistics: consulting it fails with ColumnNotFound.
  const Side y_neg = binary(column("y"), B::Less, literal(0));
  const io::BatchStats stats = stats_of(1, 3);
  ASSERT_OK_AND_ASSIGN(bool and_skip, may_match(binary(binary(column("x"), B::Greater, literal(5)), B::BoolAnd, y_neg), stats));
  EXPECT_FALSE(and_skip);
  ASSERT_OK_AND_ASSIGN(bool or_read, may_match(binary(binary(column("x"), B::Greater, literal(1)), B::BoolOr, y_neg), stats));
  EXPECT_TRUE(or_read);
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"y\"; valid columns: [\"x\", \"s\", \"w\", \"y\"]",
                      may_match(binary(binary(column("x"), B::Greater, literal(5)), B::BoolOr, y_neg), stats));
}

}  // namespace
}  // namespace vexil::expr
