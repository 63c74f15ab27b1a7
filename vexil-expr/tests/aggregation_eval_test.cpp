/// Tests of the aggregation expression: whole-frame reductions, per-group evaluation and its refusals, the
/// per-group counts, and the partial and finishing steps of the partitioned group-by.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/series/downcast.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::expr {
namespace {

using Opt = std::optional<int64_t>;

DataFrame frame_of(std::vector<Opt> x) {
  return *frame_new({Column(wrap_column_as_series(Int64Column::from_options("x", x)))});
}

EvalExprRef x_col(const DataFrame& f) { return make_column_eval(NameStr("x"), plan::col("x"), f.schema()); }

EvalExprRef agg(const DataFrame& f, GroupAggSpec spec) { return make_aggregation_eval(std::nullopt, x_col(f), spec, true); }

GroupIndexView slices(std::vector<GroupSlice> s) { return GroupIndexView::share(GroupIndex{GroupSlices{std::move(s), false}}); }

std::vector<std::optional<uint32_t>> counts_of(const Column& c) {
  return downcast_series<UInt32Type>(c.materialized_series()).to_options();
}

TEST(AggregationEvalTest, WholeFrameReductions) {
  const DataFrame f = frame_of({1, {}, 3});
  RunState state;
  ASSERT_OK_AND_ASSIGN(Column without, agg(f, {GroupAggKind::Count, 0})->eval_on_frame(f, state));
  EXPECT_EQ(counts_of(without), (std::vector<std::optional<uint32_t>>{2}));
  EXPECT_EQ(without.name(), "x");
  ASSERT_OK_AND_ASSIGN(Column with, agg(f, {GroupAggKind::Count, 1})->eval_on_frame(f, state));
  EXPECT_EQ(counts_of(with), (std::vector<std::optional<uint32_t>>{3}));
  ASSERT_OK_AND_ASSIGN(Column sum, agg(f, {GroupAggKind::Sum})->eval_on_frame(f, state));
  EXPECT_EQ(downcast_series<Int64Type>(sum.materialized_series()).get(0), Opt(4));
  // NaN-propagating extremes are the plain ones on integers, and not built for floats.
  ASSERT_OK_AND_ASSIGN(Column nan_min, agg(f, {GroupAggKind::NanMin})->eval_on_frame(f, state));
  EXPECT_EQ(downcast_series<Int64Type>(nan_min.materialized_series()).get(0), Opt(1));
  const DataFrame floats = *frame_new({Column(wrap_column_as_series(Float64Column::from_slice("x", std::vector<double>{1.0})))});
  EXPECT_ENGINE_ERROR(InvalidOperation, "activate 'propagate_nans' feature",
                      agg(floats, {GroupAggKind::NanMax})->eval_on_frame(floats, state));
  // First and last of an empty column: one null of its type.
  const DataFrame empty = frame_of({});
  ASSERT_OK_AND_ASSIGN(Column first, agg(empty, {GroupAggKind::First})->eval_on_frame(empty, state));
  EXPECT_EQ(first.len(), 1u);
  EXPECT_EQ(first.null_count(), 1u);
  EXPECT_EQ(first.dtype(), DataType::int64());
}

TEST(AggregationEvalTest, PerGroupValuesKeepTheInputName) {
  const DataFrame f = frame_of({1, {}, 3, {}, {}});
  RunState state;
  const GroupIndexView g = slices({{0, 3}, {3, 2}});
  ASSERT_OK_AND_ASSIGN(GroupEvalContext count, agg(f, {GroupAggKind::Count, 0})->eval_on_groups(f, g, state));
  EXPECT_EQ(count.state(), AggState::AggregatedScalar);
  EXPECT_EQ(count.values().name(), "x");
  EXPECT_EQ(counts_of(count.values()), (std::vector<std::optional<uint32_t>>{2, 0}));
  ASSERT_OK_AND_ASSIGN(GroupEvalContext all, agg(f, {GroupAggKind::Count, 1})->eval_on_groups(f, g, state));
  EXPECT_EQ(counts_of(all.values()), (std::vector<std::optional<uint32_t>>{3, 2}));
  ASSERT_OK_AND_ASSIGN(GroupEvalContext sums, agg(f, {GroupAggKind::Sum})->eval_on_groups(f, g, state));
  EXPECT_EQ(downcast_series<Int64Type>(sums.values().materialized_series()).to_options(), (std::vector<Opt>{4, 0}));
  // A Null column counts no value in any group.
  const DataFrame nulls = *frame_new({Column(series_new_null("x", 5))});
  ASSERT_OK_AND_ASSIGN(GroupEvalContext none, agg(nulls, {GroupAggKind::Count, 0})->eval_on_groups(nulls, g, state));
  EXPECT_EQ(counts_of(none.values()), (std::vector<std::optional<uint32_t>>{0, 0}));
}

TEST(AggregationEvalTest, RefusedInputs) {
  const DataFrame f = frame_of({1, 2});
  RunState state;
  const GroupIndexView g = slices({{0, 2}});
  const EvalExprRef lit = make_literal_eval(plan::LitValue{plan::litv::Int64{1}}, plan::lit(plan::LitValue{plan::litv::Int64{1}}));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot aggregate a literal",
                      make_aggregation_eval(std::nullopt, lit, {GroupAggKind::Sum}, false)->eval_on_groups(f, g, state));
  const EvalExprRef twice = make_aggregation_eval(std::nullopt, agg(f, {GroupAggKind::Sum}), {GroupAggKind::Sum}, false);
  EXPECT_ENGINE_ERROR(ComputeError, "cannot aggregate as sum, the column is already aggregated",
                      twice->eval_on_groups(f, g, state));
}

TEST(AggregationEvalTest, PartialsCombineIntoTheFinalValue) {
  RunState state;
  // Two partitions of one key: sums 3 and 7, counts 2 and 1.
  const DataFrame p1 = frame_of({1, 2}), p2 = frame_of({7});
  const EvalExprRef sum = agg(p1, {GroupAggKind::Sum});
  const EvalExprRef len = agg(p1, {GroupAggKind::Count, 1});
  ASSERT_OK_AND_ASSIGN(Column s1, sum->as_partitioned()->aggregate_partition(p1, slices({{0, 2}}), state));
  ASSERT_OK_AND_ASSIGN(Column s2, sum->as_partitioned()->aggregate_partition(p2, slices({{0, 1}}), state));
  ASSERT_OK(column_append(s1, s2));
  ASSERT_OK_AND_ASSIGN(Column total, sum->as_partitioned()->finish_partitions(s1, slices({{0, 2}}), state));
  EXPECT_EQ(downcast_series<Int64Type>(total.materialized_series()).get(0), Opt(10));
  EXPECT_EQ(total.name(), "x");
  ASSERT_OK_AND_ASSIGN(Column c1, len->as_partitioned()->aggregate_partition(p1, slices({{0, 2}}), state));
  ASSERT_OK_AND_ASSIGN(Column c2, len->as_partitioned()->aggregate_partition(p2, slices({{0, 1}}), state));
  ASSERT_OK(column_append(c1, c2));
  ASSERT_OK_AND_ASSIGN(Column n, len->as_partitioned()->finish_partitions(c1, slices({{0, 2}}), state));
  EXPECT_EQ(counts_of(n), (std::vector<std::optional<uint32_t>>{3}));
  // The length expression adds its partial counts the same way, named "len".
  const EvalExprRef rows = make_len_eval(plan::col("x"));
  ASSERT_OK_AND_ASSIGN(Column l, rows->as_partitioned()->finish_partitions(c1, slices({{0, 2}}), state));
  EXPECT_EQ(l.name(), "len");
  EXPECT_EQ(counts_of(l), (std::vector<std::optional<uint32_t>>{3}));
}

}  // namespace
}  // namespace vexil::expr
