/// Tests of the literal, column, binary and alias kinds and of the planner's depth rules.
#include <gtest/gtest.h>

#include "vexil-core/series/downcast.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-expr/planner/expr_planner.h"
#include "vexil-testing/testing.h"

namespace vexil::expr {
namespace {

namespace lv = plan::litv;

// The frame and state are empty because a literal reads neither, and it still yields its own rows.
// The Len expression only fills the place of the planned source.
Result<Column> eval_lit(plan::LitValue v) {
  return make_literal_eval(std::move(v), plan::Expr(plan::ex::Len{}))->eval_on_frame(DataFrame(), RunState());
}

TEST(LiteralEvalTest, TimeAndRangeBounds) {
  EXPECT_ENGINE_ERROR(InvalidOperation, "value `86400000000000` is out-of-range for `time` which can be 0 - 86399999999999",
                      eval_lit({lv::Time{86400000000000}}));
  // Together with the case above this tests one step outside each bound: one past the largest
  // value and one below 0.
  EXPECT_ENGINE_ERROR(InvalidOperation, "value `-1` is out-of-range", eval_lit({lv::Time{-1}}));
  // The lower bound is one below the smallest Int32, -2147483648. The upper bound fits, so one bad
  // end is enough to refuse the range.
  EXPECT_ENGINE_ERROR(ComputeError, "range not within bounds of `Int32`: [-2147483649, 3]",
                      eval_lit({lv::Range{-2147483649LL, 3, DataType::int32()}}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "datatype `f64` is not supported as range",
                      eval_lit({lv::Range{0, 3, DataType::float64()}}));
  ASSERT_OK_AND_ASSIGN(Column r, eval_lit({lv::Range{2, 5, DataType::int64()}}));
  // The end is exclusive: 2 to 5 gives 2, 3 and 4.
  EXPECT_EQ(r.len(), 3u);
  EXPECT_EQ(r.name(), "");
  ASSERT_OK_AND_ASSIGN(Column one, eval_lit({lv::Range{2, 3, DataType::int64()}}));
  // A range of a single value, here just 2, becomes a scalar column and not a column of one row.
  EXPECT_TRUE(one.is_scalar());
}

TEST(LiteralEvalTest, DynIntSettlesOnTheNarrowestType) {
  struct Case {
    // 128 bits wide because the last case, 2^64, fits no 64-bit integer.
    __int128 v;
    DTag tag;
  } cases[] = {{2147483647, DTag::Int32}, {2147483648LL, DTag::Int64},
               {static_cast<__int128>(1) << 63, DTag::UInt64}, {static_cast<__int128>(1) << 64, DTag::Null}};
  for (const Case& c : cases) {
    ASSERT_OK_AND_ASSIGN(Column col, eval_lit({lv::DynInt{c.v}}));
    // The cases sit on the edges: 2^31 - 1 is the largest Int32, 2^31 needs Int64, 2^63 is one too
    // large for Int64 and takes UInt64, and 2^64 fits none of them and becomes Null.
    EXPECT_EQ(col.dtype().tag(), c.tag);
    EXPECT_EQ(col.len(), 1u);
    EXPECT_EQ(col.name(), "literal");
  }
}

TEST(LiteralEvalTest, FoldingDropsErrorsAndRanges) {
  // Building the literal accepts the value; the range is checked on evaluation. Folding meets that
  // error and reports no value.
  auto bad_time = make_literal_eval({lv::Time{-1}}, plan::Expr(plan::ex::Len{}));
  EXPECT_FALSE(bad_time->fold_constant().has_value());
  auto range = make_literal_eval({lv::Range{0, 3, DataType::int64()}}, plan::Expr(plan::ex::Len{}));
  EXPECT_FALSE(range->fold_constant().has_value());
  EXPECT_FALSE(range->returns_scalar());
  auto alias = make_alias_eval(make_literal_eval({lv::Int64{1}}, plan::Expr(plan::ex::Len{})), NameStr("a"),
                               plan::Expr(plan::ex::Len{}));
  // The alias has to go one level down to its literal, which a budget of 0 does not allow.
  EXPECT_FALSE(alias->fold_constant_depth(0).has_value());
  ASSERT_TRUE(alias->fold_constant().has_value());
  // The folded value carries the alias and not the default name "literal".
  EXPECT_EQ(alias->fold_constant()->name(), "a");
}

TEST(ColumnEvalTest, MissingColumnAndOutputField) {
  auto schema = std::make_shared<const Schema>();
  // Creating the expression succeeds even with an empty schema. The missing name shows up later,
  // with different texts for the frame and the schema.
  auto c = make_column_eval(NameStr("x"), plan::Expr(plan::ex::Column{NameStr("x")}), schema);
  EXPECT_ENGINE_ERROR(ColumnNotFound, "\"x\" not found", c->eval_on_frame(DataFrame(), RunState()));
  EXPECT_ENGINE_ERROR(ColumnNotFound, "could not find x in schema: Schema:\n", c->output_field(*schema));
}

TEST(CastEvalTest, CastsTheInputAndFoldsLiterals) {
  // Left empty on purpose of the setup: evaluation finds "x" in the frame by name, so the casts
  // below still work.
  auto schema = std::make_shared<const Schema>();
  const plan::Expr x(plan::ex::Column{NameStr("x")});
  // Int8 ends at 127, so 1 fits and 300 does not, which gives the "1 out of 2" in the message.
  Series values = wrap_column_as_series(Int64Column::from_options("x", std::vector<std::optional<int64_t>>{1, 300}));
  auto f = frame_new({Column(values)});
  ASSERT_OK(f);
  auto strict = make_cast_eval(make_column_eval(NameStr("x"), x, schema), DataType::int8(), CastMode::Strict, x);
  EXPECT_ENGINE_ERROR(InvalidOperation, "conversion from `i64` to `i8` failed in column 'x' for 1 out of 2 values",
                      strict->eval_on_frame(*f, RunState()));
  auto lenient = make_cast_eval(make_column_eval(NameStr("x"), x, schema), DataType::int8(), CastMode::NonStrict, x);
  ASSERT_OK_AND_ASSIGN(Column c, lenient->eval_on_frame(*f, RunState()));
  EXPECT_EQ(c.dtype(), DataType::int8());
  // The non-strict cast turns 300 into null where the strict one fails; the 1 is kept.
  EXPECT_EQ(c.null_count(), 1u);
  auto folded = make_cast_eval(make_literal_eval({lv::Int64{7}}, x), DataType::float64(), CastMode::Strict, x);
  ASSERT_TRUE(folded->fold_constant().has_value());
  EXPECT_EQ(folded->fold_constant()->dtype(), DataType::float64());
}

TEST(BinaryEvalTest, FloorDivideIsRefused) {
  // Both operands have the same type and length, so nothing but the operator can cause the
  // refusal.
  Column a = column_full_null(NameStr("a"), 3, DataType::int64());
  EXPECT_ENGINE_ERROR(InvalidOperation, "floor_div", apply_binary_operator(a, a, BinaryOperator::FloorDivide));
}

TEST(BinaryEvalTest, CategoricalAgainstATextLiteral) {
  // The plan leaves the literal uncast: the comparison meets a one-row String.
  auto schema = std::make_shared<const Schema>();
  // "c" appears before "b", and "a" after it, so order of appearance and order of text disagree.
  // "bb" tests that a longer text with the same start is neither equal to "b" nor less than it.
  const std::vector<std::optional<std::string_view>> texts{"c", "b", std::nullopt, "a", "b", "bb"};
  const Series strings = wrap_column_as_series(StringColumn::from_options("c", texts));
  // The expected values are the same for both orders: only "a" is less than "b", so the comparison
  // with a text goes by the text even when the order is Physical.
  for (CategoryOrder order : {CategoryOrder::Physical, CategoryOrder::Lexical}) {
    ASSERT_OK_AND_ASSIGN(Series cat, series_cast(strings, DataType::categorical(nullptr, order), CastMode::Strict));
    auto f = frame_new({Column(cat)});
    ASSERT_OK(f);
    const plan::Expr c(plan::ex::Column{NameStr("c")});
    for (auto [op, want] : {std::pair{BinaryOperator::Equal,
                                      std::vector<std::optional<bool>>{false, true, std::nullopt, false, true, false}},
                            std::pair{BinaryOperator::Less,
                                      std::vector<std::optional<bool>>{false, false, std::nullopt, true, false, false}}}) {
      auto e = make_binary_eval(make_column_eval(NameStr("c"), c, schema), op,
                                make_literal_eval({lv::String{NameStr("b")}}, c), c, true, false, false);
      ASSERT_OK_AND_ASSIGN(Column out, e->eval_on_frame(*f, RunState()));
      ASSERT_OK_AND_ASSIGN(const BooleanColumn* mask, series_as_boolean(out.materialized_series()));
      // Compared with nulls kept, so the null row must stay null and may not turn into false.
      EXPECT_EQ(mask->to_options(), want) << binary_operator_text(op);
    }
  }
}

TEST(ExprPlannerTest, MaxExprDepthParsing) {
  struct Case {
    const char* value;
    int expect;  // -1: parse error
  } cases[] = {{nullptr, 512}, {"+7", 7}, {"70000", 0}, {"-1", -1}, {"1e3", -1}, {"", -1}};
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, std::optional<std::string>>> env;
    // A null value stands for an unset variable, which is a different case from an empty one:
    // unset gives 512, empty is a parse error.
    env.emplace_back("VEXIL_MAX_EXPR_DEPTH", c.value ? std::optional<std::string>(c.value) : std::nullopt);
    // Runs in a child process so that the changed environment stays out of the other tests. The
    // child reports 0 when the function below returns true.
    EXPECT_EQ(test::run_in_child(env,
                                 [&] {
                                   Result<uint16_t> r = read_max_expr_depth();
                                   if (c.expect < 0)
                                     return !r.has_value() &&
                                            r.error().display().find("could not parse 'max_expr_depth'") !=
                                                std::string::npos;
                                   // "70000" is above 65535, the largest 16-bit value, and must
                                   // read as 0: neither an error nor the wrapped value 70000 -
                                   // 65536 = 4464.
                                   return r.has_value() && *r == c.expect;
                                 }),
              0)
        << (c.value ? c.value : "(unset)");
  }
}

TEST(ExprPlannerTest, AliasWrappingAndImplodeRules) {
  plan::NodeArena<plan::ExprNode> arena;
  // Nodes refer to each other by their place in the arena, so an input has to be added before the
  // node that uses it.
  plan::Node col = arena.add({plan::an::Column{NameStr("a")}});
  plan::Node sort = arena.add({plan::an::Sort{col, {}}});
  auto schema = std::make_shared<const Schema>();
  ExprPlanState st = ExprPlanState::with_limit(512, true);
  ASSERT_OK(plan_node(sort, PlanContext::Default, arena, schema, st));
  // A slice below an implode is refused per group only.
  plan::Aggregation implode;
  implode.kind = plan::AggregationKind::Implode;
  implode.input = col;
  plan::Node imp = arena.add({plan::an::Agg{implode}});
  plan::Node zero = arena.add({plan::an::Literal{plan::LitValue{lv::Int64{0}}}});
  plan::Node slice = arena.add({plan::an::Slice{imp, zero, zero}});
  // The state is reused between plans, so what the previous one left in it is cleared first.
  st.reset_local();
  ASSERT_OK(plan_node(slice, PlanContext::Default, arena, schema, st));
  st.reset_local();
  // This schema contains "a", so the error below cannot come from a missing column.
  const SchemaRef with_a = frame_new({column_full_null(NameStr("a"), 1, DataType::int64())})->schema();
  EXPECT_ENGINE_ERROR(InvalidOperation, "'implode' followed by a slice during aggregation is not allowed",
                      plan_node(slice, PlanContext::Aggregation, arena, with_a, st));
  // The alias belongs to the output name and is not a node in the arena; building from this
  // expression adds the alias on top of the column.
  plan::ExprIR ir(col, plan::ExprOutputName::alias(NameStr("b")));
  ASSERT_OK_AND_ASSIGN(EvalExprRef e, build_eval_expr(ir, PlanContext::Default, arena, schema, st));
  NameSet names;
  e->collect_input_columns(names);
  EXPECT_EQ(names.size(), 2u);  // the input column and the alias name
}

}  // namespace
}  // namespace vexil::expr
