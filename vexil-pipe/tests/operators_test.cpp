/// Tests of the row-wise operators (filter, projection, hstack, function) and of the conversion
/// sequences: shapes and their errors, chunk numbers kept, explode slicing and its adaptation,
/// slice merging, sort key positions.
#include "vexil-core/series/downcast.h"
#include "vexil-pipe/executors/operators/filter.h"
#include "vexil-pipe/executors/operators/function.h"
#include "vexil-pipe/executors/operators/projection.h"
#include "vexil-pipe/pipeline/convert/convert.h"
#include "vexil-pipe/tests/pipe_test_util.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/conversion/lower_expr.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::pipe {
namespace {

using test::int_frame;

struct Ctx {
  expr::RunState state;
  PipeContext context{state, false};
};

SchemaRef schema_of(const DataFrame& f) { return f.schema(); }

// `e` planned over the columns of `like`.
PipeExprRef planned(plan::Expr e, const DataFrame& like) {
  plan::NodeArena<plan::ExprNode> arena;
  Result<plan::ExprIR> ir = plan::lower_expr_to_expr_ir(std::move(e), arena);
  EXPECT_TRUE(ir.has_value());
  Result<PipeExprRef> p = to_pipe_expr(*ir, arena, schema_of(like));
  EXPECT_TRUE(p.has_value()) << p.error().display();
  return *p;
}

plan::Expr lit_i64(int64_t v) { return plan::lit(plan::LitValue{plan::litv::Int64{v}}); }

std::vector<std::optional<int64_t>> ints(const DataFrame& f, size_t i) {
  return downcast_series<Int64Type>(f.columns()[i].materialized_series()).to_options();
}

std::vector<std::string> names(const DataFrame& f) {
  std::vector<std::string> out;
  for (const Column& c : f.columns()) out.emplace_back(c.name());
  return out;
}

DataFrame with_nulls() {
  const std::vector<std::optional<int64_t>> v{1, std::nullopt, 3, 4};
  Series s = wrap_column_as_series(Int64Column::from_options("x", v));
  return frame_new_unchecked(4, {Column(std::move(s))});
}

TEST(FilterOperatorTest, RowsKeptAndErrors) {
  Ctx run;
  const DataFrame input = with_nulls();
  struct Case {
    const char* label;
    plan::Expr predicate;
    std::vector<std::optional<int64_t>> expected;
  } cases[] = {
      {"true for none", plan::binary_expr(plan::col("x"), plan::Operator::Gt, lit_i64(100)), {}},
      {"null values drop the row", plan::binary_expr(plan::col("x"), plan::Operator::Gt, lit_i64(1)), {3, 4}},
      {"a single true keeps every row", plan::lit(plan::LitValue{plan::litv::Boolean{true}}),
       {1, std::nullopt, 3, 4}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    FilterPipeOp op(planned(c.predicate, input));
    PipeOperatorPtr fork = op.fork(3);
    ASSERT_OK_AND_ASSIGN(OperatorOutcome out, fork->process_chunk(run.context, ChunkBatch{input, 42}));
    EXPECT_EQ(out.kind, OperatorOutcome::Kind::Finished);
    EXPECT_EQ(out.chunk->chunk_no, 42u);
    EXPECT_EQ(out.chunk->frame.width(), 1u);
    EXPECT_EQ(ints(out.chunk->frame, 0), c.expected);
  }
  FilterPipeOp wrong(planned(plan::col("x"), input));
  EXPECT_ENGINE_ERROR(ComputeError, "filter predicate must be of type `Boolean`, got `i64`",
                      wrong.process_chunk(run.context, ChunkBatch{input, 0}));
}

TEST(ProjectionOperatorTest, BroadcastEmptyAndShapeErrors) {
  Ctx run;
  const DataFrame input = int_frame(4);
  plan::ProjectionOptions broadcast;
  broadcast.should_broadcast = true;
  plan::ProjectionOptions plain;
  plain.should_broadcast = false;
  auto project = [&](std::vector<plan::Expr> exprs, plan::ProjectionOptions options, const DataFrame& frame) {
    std::vector<PipeExprRef> list;
    for (plan::Expr& e : exprs) list.push_back(planned(std::move(e), frame));
    ProjectionPipeOp op(std::move(list), options);
    return op.fork(0)->process_chunk(run.context, ChunkBatch{frame, 9});
  };
  // A literal beside a column is repeated to the column's length.
  ASSERT_OK_AND_ASSIGN(OperatorOutcome a,
                       project({plan::col("x"), plan::alias(lit_i64(7), NameStr("seven"))}, broadcast, input));
  EXPECT_EQ(a.chunk->chunk_no, 9u);
  EXPECT_EQ(ints(a.chunk->frame, 1), (std::vector<std::optional<int64_t>>(4, 7)));
  // On a chunk without rows the literal is cut to the chunk's zero rows.
  ASSERT_OK_AND_ASSIGN(OperatorOutcome b,
                       project({plan::col("x"), plan::alias(lit_i64(7), NameStr("seven"))}, broadcast, int_frame(0)));
  EXPECT_EQ(b.chunk->frame.height(), 0u);
  EXPECT_EQ(b.chunk->frame.width(), 2u);
  // Without broadcasting a one-value result beside a longer one is ShapeMismatch, not an
  // unchecked frame.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "",
                      project({plan::col("x"), plan::alias(lit_i64(7), NameStr("seven"))}, plain, input));
  EXPECT_ENGINE_ERROR(Duplicate, "x", project({plan::col("x"), plan::col("x")}, broadcast, input));
}

TEST(HStackOperatorTest, ReplaceAppendBroadcastAndErrors) {
  Ctx run;
  DataFrame input = int_frame(3);
  const std::vector<std::optional<int64_t>> y{5, 6, 7};
  ASSERT_OK(frame_insert_column(input, 1, Column(wrap_column_as_series(Int64Column::from_options("y", y)))));
  auto hstack = [&](std::vector<plan::Expr> exprs, bool broadcast, const DataFrame& frame) {
    std::vector<PipeExprRef> list;
    for (plan::Expr& e : exprs) list.push_back(planned(std::move(e), frame));
    plan::ProjectionOptions options;
    options.should_broadcast = broadcast;
    HStackPipeOp op(std::move(list), schema_of(frame), options);
    return op.fork(1)->process_chunk(run.context, ChunkBatch{frame, 5});
  };
  // A computed column of an input name replaces it in place; a new one is appended.
  ASSERT_OK_AND_ASSIGN(OperatorOutcome a,
                       hstack({plan::alias(lit_i64(1), NameStr("x")), plan::alias(plan::col("y"), NameStr("z"))},
                              true, input));
  EXPECT_EQ(names(a.chunk->frame), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(ints(a.chunk->frame, 0), (std::vector<std::optional<int64_t>>(3, 1)));
  EXPECT_EQ(a.chunk->chunk_no, 5u);
  // A literal on a chunk without rows is emptied.
  ASSERT_OK_AND_ASSIGN(OperatorOutcome b, hstack({plan::alias(lit_i64(1), NameStr("n"))}, true, frame_clear(input)));
  EXPECT_EQ(b.chunk->frame.height(), 0u);
  EXPECT_EQ(b.chunk->frame.columns()[2].len(), 0u);
  // Without broadcasting a one-value column on a longer chunk is ShapeMismatch, a repeated name
  // the frame's Duplicate error.
  EXPECT_ENGINE_ERROR(ShapeMismatch, "unable to add a column of length 1 to a DataFrame of height 3",
                      hstack({plan::alias(lit_i64(1), NameStr("n"))}, false, input));
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'y' has more than one occurrence",
                      hstack({plan::alias(plan::col("x"), NameStr("y"))}, false, input));
}

TEST(FunctionOperatorTest, SliceMerging) {
  struct Case {
    std::vector<RowRange> in;
    std::vector<RowRange> out;
  } cases[] = {
      {{{0, 10}, {10, 10}, {20, 10}}, {{0, 20}, {20, 10}}},
      {{{0, 7}, {7, 7}, {14, 7}, {21, 7}}, {{0, 14}, {14, 14}}},
      {{{35, 5}}, {{35, 5}}},
      {{}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(merge_slice_pairs(c.in), c.out);
}

TEST(ConversionSequenceTest, SortKeyPositions) {
  Schema schema;
  for (const char* n : {"a", "b", "c"}) schema.insert(NameStr(n), DataType::int64());
  plan::NodeArena<plan::ExprNode> arena;
  auto keys = [&](std::vector<plan::Expr> exprs) {
    Result<std::vector<plan::ExprIR>> ir = plan::lower_expr_list(std::move(exprs), arena);
    EXPECT_TRUE(ir.has_value());
    return *ir;
  };
  ASSERT_OK_AND_ASSIGN(std::vector<size_t> ca, sort_key_positions(keys({plan::col("c"), plan::col("a")}), arena, schema));
  EXPECT_EQ(ca, (std::vector<size_t>{2, 0}));
  ASSERT_OK_AND_ASSIGN(std::vector<size_t> none, sort_key_positions({}, arena, schema));
  EXPECT_TRUE(none.empty());
  // A key over two columns resolves to its first input's column.
  ASSERT_OK_AND_ASSIGN(std::vector<size_t> sum,
                       sort_key_positions(keys({plan::binary_expr(plan::col("b"), plan::Operator::Plus,
                                                                  plan::col("c"))}),
                                          arena, schema));
  EXPECT_EQ(sum, (std::vector<size_t>{1}));
  EXPECT_ENGINE_ERROR(ColumnNotFound, "unable to find column \"q\"; valid columns: [\"a\", \"b\", \"c\"]",
                      sort_key_positions(keys({plan::col("a"), plan::col("q")}), arena, schema));
}

}  // namespace
}  // namespace vexil::pipe
