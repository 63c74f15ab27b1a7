/// Tests of the row-wise operators (filter, projection, hstack, function) and of the conversion
/// sequences: shapes and their errors, chunk numbers kept, explode slicing and its adaptation,
/// slice merging, sort key positions.
#include "vexil-core/chunked_array/builder/list/typed.h"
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

// Drives single operators and conversion helpers directly, without a pipeline around them. Plan
// expressions are lowered against the schema of a sample frame and put into an operator, and the
// answer to one hand-numbered chunk is compared by kind, chunk number, height or values. The
// function operator is called repeatedly with the same chunk, because it keeps the slices still to
// be done between calls. The chunk numbers are arbitrary and serve to show that they come back
// unchanged.
struct Ctx {
  expr::RunState state;
  // Built from state, which must therefore stay declared above it: members are initialized in
  // declaration order. The second value is the verbose flag.
  PipeContext context{state, false};
};

SchemaRef schema_of(const DataFrame& f) { return f.schema(); }

// `e` planned over the columns of `like`.
PipeExprRef planned(plan::Expr e, const DataFrame& like) {
  // Lives only for this call: lowering fills it with nodes and to_pipe_expr reads them, while the
  // returned expression is used after it is gone.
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

// With x > 1 the mask is false, null, true, true, which leaves 3 and 4; the null counts as not
// true. The lone literal is a mask of one value that stands for all four rows, the null one
// included.
TEST(FilterOperatorTest, RowsKeptAndErrors) {
  Ctx run;
  const DataFrame input = with_nulls();
  struct Case {
    const char* label;
    plan::Expr predicate;
    std::vector<std::optional<int64_t>> expected;
  } cases[] = {
      {"true for none", plan::binary_expr(plan::col("x"), plan::Operator::Gt, lit_i64(100)), {}},
      {"null values drop the row",
       plan::binary_expr(plan::col("x"), plan::Operator::Gt, lit_i64(1)),
       {3, 4}},
      {"a single true keeps every row",
       plan::lit(plan::LitValue{plan::litv::Boolean{true}}),
       {1, std::nullopt, 3, 4}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.label);
    FilterPipeOp op(planned(c.predicate, input));
    PipeOperatorPtr fork = op.fork(3);
    ASSERT_OK_AND_ASSIGN(OperatorOutcome out,
                         fork->process_chunk(run.context, ChunkBatch{input, 42}));
    EXPECT_EQ(out.kind, OperatorOutcome::Kind::Finished);
    // Holds for the first case too: a chunk that loses every row is still handed on, under its
    // number and with its column.
    EXPECT_EQ(out.chunk->chunk_no, 42u);
    EXPECT_EQ(out.chunk->frame.width(), 1u);
    EXPECT_EQ(ints(out.chunk->frame, 0), c.expected);
  }
  // Planning a bare Int64 column as predicate succeeds; the type is refused only when a chunk is
  // processed.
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
  auto project = [&](std::vector<plan::Expr> exprs, plan::ProjectionOptions options,
                     const DataFrame& frame) {
    std::vector<PipeExprRef> list;
    for (plan::Expr& e : exprs) list.push_back(planned(std::move(e), frame));
    ProjectionPipeOp op(std::move(list), options);
    return op.fork(0)->process_chunk(run.context, ChunkBatch{frame, 9});
  };
  // A literal beside a column is repeated to the column's length.
  ASSERT_OK_AND_ASSIGN(
      OperatorOutcome a,
      project({plan::col("x"), plan::alias(lit_i64(7), NameStr("seven"))}, broadcast, input));
  EXPECT_EQ(a.chunk->chunk_no, 9u);
  // Parentheses matter: (4, 7) is four sevens, whereas braces would make the two values 4 and 7.
  EXPECT_EQ(ints(a.chunk->frame, 1), (std::vector<std::optional<int64_t>>(4, 7)));
  // On a chunk without rows the literal is cut to the chunk's zero rows.
  ASSERT_OK_AND_ASSIGN(OperatorOutcome b,
                       project({plan::col("x"), plan::alias(lit_i64(7), NameStr("seven"))},
                               broadcast, int_frame(0)));
  // x has length 0 and the literal length 1. The height follows x, and both columns stay so that
  // the schema survives an empty chunk.
  EXPECT_EQ(b.chunk->frame.height(), 0u);
  EXPECT_EQ(b.chunk->frame.width(), 2u);
  // Without broadcasting a one-value result beside a longer one is ShapeMismatch, not an
  // unchecked frame.
  EXPECT_ENGINE_ERROR(
      ShapeMismatch, "",
      project({plan::col("x"), plan::alias(lit_i64(7), NameStr("seven"))}, plain, input));
  EXPECT_ENGINE_ERROR(Duplicate, "x", project({plan::col("x"), plan::col("x")}, broadcast, input));
}

TEST(HStackOperatorTest, ReplaceAppendBroadcastAndErrors) {
  Ctx run;
  DataFrame input = int_frame(3);
  const std::vector<std::optional<int64_t>> y{5, 6, 7};
  // The input is now x = 0, 1, 2 and y = 5, 6, 7; y sits at index 1, so an appended column lands
  // at index 2.
  ASSERT_OK(frame_insert_column(input, 1,
                                Column(wrap_column_as_series(Int64Column::from_options("y", y)))));
  auto hstack = [&](std::vector<plan::Expr> exprs, bool broadcast, const DataFrame& frame) {
    std::vector<PipeExprRef> list;
    for (plan::Expr& e : exprs) list.push_back(planned(std::move(e), frame));
    plan::ProjectionOptions options;
    options.should_broadcast = broadcast;
    HStackPipeOp op(std::move(list), schema_of(frame), options);
    return op.fork(1)->process_chunk(run.context, ChunkBatch{frame, 5});
  };
  // A computed column of an input name replaces it in place; a new one is appended.
  ASSERT_OK_AND_ASSIGN(OperatorOutcome a, hstack({plan::alias(lit_i64(1), NameStr("x")),
                                                  plan::alias(plan::col("y"), NameStr("z"))},
                                                 true, input));
  EXPECT_EQ(names(a.chunk->frame), (std::vector<std::string>{"x", "y", "z"}));
  EXPECT_EQ(ints(a.chunk->frame, 0), (std::vector<std::optional<int64_t>>(3, 1)));
  EXPECT_EQ(a.chunk->chunk_no, 5u);
  // A literal on a chunk without rows is emptied.
  ASSERT_OK_AND_ASSIGN(OperatorOutcome b,
                       hstack({plan::alias(lit_i64(1), NameStr("n"))}, true, frame_clear(input)));
  EXPECT_EQ(b.chunk->frame.height(), 0u);
  EXPECT_EQ(b.chunk->frame.columns()[2].len(), 0u);
  // Without broadcasting a one-value column on a longer chunk is ShapeMismatch, a repeated name
  // the frame's Duplicate error.
  EXPECT_ENGINE_ERROR(ShapeMismatch,
                      "unable to add a column of length 1 to a DataFrame of height 3",
                      hstack({plan::alias(lit_i64(1), NameStr("n"))}, false, input));
  // The length 3 fits here, so only the name is at issue. With broadcasting on, an existing name
  // was replaced above; with it off, a name the frame already has is an error.
  EXPECT_ENGINE_ERROR(Duplicate, "column with name 'y' has more than one occurrence",
                      hstack({plan::alias(plan::col("x"), NameStr("y"))}, false, input));
}

TEST(FunctionOperatorTest, SliceMerging) {
  // A range is (offset, length). Neighbours are joined two by two, in one round per call: four
  // ranges of 7 become two of 14, not one of 28. With an odd count the last range stays as it is,
  // and an empty list stays empty.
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

// `rows` rows of a list column "l" holding `per_row` values each, and a key "k".
DataFrame list_rows(size_t rows, size_t per_row) {
  // Sized for rows lists and rows * per_row values in total, which is also the height after the
  // explode: 1000 rows of 4 give 4000.
  PrimitiveListBuilder<Int64Type> l(NameStr("l"), rows, rows * per_row, DataType::int64());
  std::vector<std::optional<int64_t>> k;
  for (size_t r = 0; r < rows; ++r) {
    k.push_back(int64_t(r));
    std::vector<std::optional<int64_t>> values(per_row, int64_t(r));
    EXPECT_OK(l.push_series(wrap_column_as_series(Int64Column::from_options("l", values))));
  }
  std::vector<Column> cols;
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options("k", k)));
  cols.emplace_back(wrap_column_as_series(l.finish_list()));
  return frame_new_unchecked(rows, std::move(cols));
}

std::shared_ptr<const plan::PlanFunction> explode_l() {
  return std::make_shared<const plan::PlanFunction>(plan::pf::Explode{
      std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("l")}), {}});
}

// Every answer to one input chunk: (kind, output height).
std::vector<std::pair<OperatorOutcome::Kind, size_t>> drive(FunctionPipeOp& op,
                                                            const DataFrame& frame,
                                                            bool verbose = false) {
  expr::RunState state;
  PipeContext context{state, verbose};
  std::vector<std::pair<OperatorOutcome::Kind, size_t>> out;
  // The same chunk is passed in again while the answer is HaveMoreOutput; the operator remembers
  // which slices are left. Finished marks the last slice of the chunk.
  while (true) {
    Result<OperatorOutcome> r = op.process_chunk(context, ChunkBatch{frame, 77});
    EXPECT_TRUE(r.has_value()) << r.error().display();
    if (!r) break;
    EXPECT_EQ(r->chunk->chunk_no, 77u);
    out.emplace_back(r->kind, r->chunk->frame.height());
    if (r->kind == OperatorOutcome::Kind::Finished) break;
  }
  return out;
}

// The number of slices is the height divided by the chunk size, rounded down, and the last slice
// takes the remainder: 1000 / 128 is 7, 1000 / 7 is 142, and 1000 - 6 * 142 is 148. The size
// starts at 128 and is adapted while the slices are answered.
TEST(FunctionOperatorTest, ExplodeSlicesAdaptToTheExpansion) {
  using K = OperatorOutcome::Kind;
  // 255 rows make one slice of 128 at most: the chunk is processed whole; 256 make two.
  FunctionPipeOp whole(explode_l());
  EXPECT_EQ(drive(whole, list_rows(255, 1)),
            (std::vector<std::pair<K, size_t>>{{K::Finished, 255}}));
  FunctionPipeOp two(explode_l());
  EXPECT_EQ(drive(two, list_rows(256, 1)),
            (std::vector<std::pair<K, size_t>>{{K::HaveMoreOutput, 128}, {K::Finished, 128}}));
  // 1000 rows growing 4 times: 7 slices of 142 rows, the last of 148, never combined; the size
  // halves each time and stops at 5, saying so from 8 on.
  FunctionPipeOp seven(explode_l());
  testing::internal::CaptureStderr();
  const auto answers = drive(seven, list_rows(1000, 4), true);
  const std::string err = testing::internal::GetCapturedStderr();
  // Six answers of 568 rows and one of 592 add up to the 4000 rows of the full explode.
  std::vector<std::pair<K, size_t>> expected(6, {K::HaveMoreOutput, 142 * 4});
  expected.emplace_back(K::Finished, 148 * 4);
  EXPECT_EQ(answers, expected);
  // Halving from 128 goes 64, 32, 16, 8, 4; since 4 is under the limit, the size is set to 5.
  EXPECT_EQ(seven.chunk_size(), 5u);
  EXPECT_TRUE(err.starts_with(
      "chunk size in 'function operation' shrank to 4 and has been set to 5 as lower limit\n"))
      << err;
  EXPECT_EQ(err.find("shrank to 5"), std::string::npos) << err;
  // Outputs below half the input (lists of one value) double the size and combine what is left:
  // three calls instead of seven.
  FunctionPipeOp growing(explode_l());
  const auto doubled = drive(growing, list_rows(1000, 1));
  // After the first 142 rows six slices wait; joined in pairs they are 284, 284 and 290. After the
  // second answer the last two are joined to 574, and 142 + 284 + 574 is the whole 1000.
  EXPECT_EQ(doubled, (std::vector<std::pair<K, size_t>>{
                         {K::HaveMoreOutput, 142}, {K::HaveMoreOutput, 284}, {K::Finished, 574}}));
  EXPECT_EQ(growing.pending(), 0u);
  // A rename never splits.
  FunctionPipeOp rename(std::make_shared<const plan::PlanFunction>(plan::pf::Rename{
      std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("k")}),
      std::make_shared<const std::vector<NameStr>>(std::vector<NameStr>{NameStr("key")}),
      false,
      {}}));
  // The same height that explode cuts into seven goes through in one answer, and stays 1000
  // because the lists are not opened.
  EXPECT_EQ(drive(rename, list_rows(1000, 4)),
            (std::vector<std::pair<K, size_t>>{{K::Finished, 1000}}));
}

TEST(ConversionSequenceTest, ExpressionOutputNames) {
  const DataFrame like = int_frame(1);
  const std::vector<PipeExprRef> exprs = {
      planned(plan::alias(plan::col("x"), NameStr("b")), like), planned(plan::col("x"), like),
      planned(plan::binary_expr(plan::col("x"), plan::Operator::Plus, lit_i64(1)), like), planned(plan::col("x"), like)};
  // x + 1 takes the name of its column operand. Repeated names are listed as they are: no
  // Duplicate error arises at this step, unlike when a projection builds its frame.
  EXPECT_EQ(*expression_output_names(exprs, *like.schema()), (std::vector<NameStr>{"b", "x", "x", "x"}));
  EXPECT_TRUE(expression_output_names({}, *like.schema())->empty());
}

TEST(ConversionSequenceTest, SortKeyPositions) {
  Schema schema;
  for (const char* n : {"a", "b", "c"}) schema.insert(NameStr(n), DataType::int64());
  // Shared by the key lists below: keys lowers into it and sort_key_positions is given the same
  // arena, so it has to outlive each ExprIR made here.
  plan::NodeArena<plan::ExprNode> arena;
  auto keys = [&](std::vector<plan::Expr> exprs) {
    Result<std::vector<plan::ExprIR>> ir = plan::lower_expr_list(std::move(exprs), arena);
    EXPECT_TRUE(ir.has_value());
    return *ir;
  };
  ASSERT_OK_AND_ASSIGN(std::vector<size_t> ca,
                       sort_key_positions(keys({plan::col("c"), plan::col("a")}), arena, schema));
  // Positions follow the order of the keys, not of the schema: c is column 2 and a is column 0.
  EXPECT_EQ(ca, (std::vector<size_t>{2, 0}));
  ASSERT_OK_AND_ASSIGN(std::vector<size_t> none, sort_key_positions({}, arena, schema));
  EXPECT_TRUE(none.empty());
  // A key over two columns resolves to its first input's column.
  ASSERT_OK_AND_ASSIGN(
      std::vector<size_t> sum,
      sort_key_positions(
          keys({plan::binary_expr(plan::col("b"), plan::Operator::Plus, plan::col("c"))}), arena,
          schema));
  EXPECT_EQ(sum, (std::vector<size_t>{1}));
  // One unknown key fails the whole call even though a resolves; lowering accepts the name, and
  // the lookup in the schema refuses it.
  EXPECT_ENGINE_ERROR(ColumnNotFound,
                      "unable to find column \"q\"; valid columns: [\"a\", \"b\", \"c\"]",
                      sort_key_positions(keys({plan::col("a"), plan::col("q")}), arena, schema));
}

}  // namespace
}  // namespace vexil::pipe
