/// Tests of the aggregation expression: whole-frame reductions, per-group evaluation and its refusals, the
/// per-group counts, and the partial and finishing steps of the partitioned group-by.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-core/chunked_array/list/collect.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/series/downcast.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/expr_dyn_fn.h"
#include "vexil-testing/testing.h"

namespace vexil::expr {
namespace {

using Opt = std::optional<int64_t>;
using plan::FunctionOptions;

// An empty list gives a column of zero rows that still has type Int64, which the test of First on
// an empty column relies on.
DataFrame frame_of(std::vector<Opt> x) {
  return *frame_new({Column(wrap_column_as_series(Int64Column::from_options("x", x)))});
}

// Resolved against the schema of the frame passed in, so that frame, or one with the same single
// column, is the one to evaluate on.
EvalExprRef x_col(const DataFrame& f) { return make_column_eval(NameStr("x"), plan::col("x"), f.schema()); }

// The second field of the spec matters to Count: with 0 it counts the valid values, with 1 it
// counts the nulls too.
EvalExprRef agg(const DataFrame& f, GroupAggSpec spec) { return make_aggregation_eval(std::nullopt, x_col(f), spec, true); }

// A slice is a first row and a length, not a first and last row: {3, 2} covers rows 3 and 4.
GroupIndexView slices(std::vector<GroupSlice> s) { return GroupIndexView::share(GroupIndex{GroupSlices{std::move(s), false}}); }

Column ints_column(std::vector<Opt> v) { return Column(wrap_column_as_series(Int64Column::from_options("y", v))); }

// Reads the counts as UInt32, the type they come out with here. Nulls stay apart from zeros, so an
// expected 0 cannot be met by a null count.
std::vector<std::optional<uint32_t>> counts_of(const Column& c) {
  return downcast_series<UInt32Type>(c.materialized_series()).to_options();
}

TEST(AggregationEvalTest, WholeFrameReductions) {
  const DataFrame f = frame_of({1, {}, 3});
  RunState state;
  // The null is left out, so 1 and 3 give a count of 2; the same column counts 3 below once nulls
  // are included.
  ASSERT_OK_AND_ASSIGN(Column without, agg(f, {GroupAggKind::Count, 0})->eval_on_frame(f, state));
  EXPECT_EQ(counts_of(without), (std::vector<std::optional<uint32_t>>{2}));
  EXPECT_EQ(without.name(), "x");
  ASSERT_OK_AND_ASSIGN(Column with, agg(f, {GroupAggKind::Count, 1})->eval_on_frame(f, state));
  EXPECT_EQ(counts_of(with), (std::vector<std::optional<uint32_t>>{3}));
  // The sum passes over the null instead of becoming null: 1 + 3 = 4.
  ASSERT_OK_AND_ASSIGN(Column sum, agg(f, {GroupAggKind::Sum})->eval_on_frame(f, state));
  EXPECT_EQ(downcast_series<Int64Type>(sum.materialized_series()).get(0), Opt(4));
  // NaN-propagating extremes are the plain ones on integers, and not built for floats.
  ASSERT_OK_AND_ASSIGN(Column nan_min, agg(f, {GroupAggKind::NanMin})->eval_on_frame(f, state));
  EXPECT_EQ(downcast_series<Int64Type>(nan_min.materialized_series()).get(0), Opt(1));
  // The one value is an ordinary number, so the refusal follows from the column's type and not
  // from a NaN in the data.
  const DataFrame floats = *frame_new({Column(wrap_column_as_series(Float64Column::from_slice("x", std::vector<double>{1.0})))});
  EXPECT_ENGINE_ERROR(InvalidOperation, "activate 'propagate_nans' feature",
                      agg(floats, {GroupAggKind::NanMax})->eval_on_frame(floats, state));
  // First and last of an empty column: one null of its type.
  const DataFrame empty = frame_of({});
  // Having no row to pick is not an error: the result still has one row, as a reduction of a whole
  // frame must.
  ASSERT_OK_AND_ASSIGN(Column first, agg(empty, {GroupAggKind::First})->eval_on_frame(empty, state));
  EXPECT_EQ(first.len(), 1u);
  EXPECT_EQ(first.null_count(), 1u);
  EXPECT_EQ(first.dtype(), DataType::int64());
}

TEST(AggregationEvalTest, PerGroupValuesKeepTheInputName) {
  const DataFrame f = frame_of({1, {}, 3, {}, {}});
  RunState state;
  // The groups hold {1, null, 3} and {null, null}. The second has rows but no valid value, which
  // tells the three results apart: valid count 0, length 2, sum 0.
  const GroupIndexView g = slices({{0, 3}, {3, 2}});
  ASSERT_OK_AND_ASSIGN(GroupEvalContext count, agg(f, {GroupAggKind::Count, 0})->eval_on_groups(f, g, state));
  // This state means one finished value per group, so the values have two rows here and no longer
  // line up with the five frame rows.
  EXPECT_EQ(count.state(), AggState::AggregatedScalar);
  EXPECT_EQ(count.values().name(), "x");
  EXPECT_EQ(counts_of(count.values()), (std::vector<std::optional<uint32_t>>{2, 0}));
  ASSERT_OK_AND_ASSIGN(GroupEvalContext all, agg(f, {GroupAggKind::Count, 1})->eval_on_groups(f, g, state));
  EXPECT_EQ(counts_of(all.values()), (std::vector<std::optional<uint32_t>>{3, 2}));
  ASSERT_OK_AND_ASSIGN(GroupEvalContext sums, agg(f, {GroupAggKind::Sum})->eval_on_groups(f, g, state));
  // A group of nothing but nulls sums to 0 and not to null, so the expected values are 1 + 3 = 4
  // and 0.
  EXPECT_EQ(downcast_series<Int64Type>(sums.values().materialized_series()).to_options(), (std::vector<Opt>{4, 0}));
  // A Null column counts no value in any group.
  const DataFrame nulls = *frame_new({Column(series_new_null("x", 5))});
  ASSERT_OK_AND_ASSIGN(GroupEvalContext none, agg(nulls, {GroupAggKind::Count, 0})->eval_on_groups(nulls, g, state));
  EXPECT_EQ(counts_of(none.values()), (std::vector<std::optional<uint32_t>>{0, 0}));
}

// An input whose per-group context is fixed: one row per group of `values`.
class FixedGroupsEval final : public EvalExpr {
 public:
  // The same column answers both kinds of evaluation, and the frame and groups passed in are
  // ignored. It must therefore have exactly one row per group of the test that uses it.
  explicit FixedGroupsEval(Column values) : values_(std::move(values)) {}
  const plan::Expr* source_expr() const override { return nullptr; }
  Result<Column> eval_on_frame(const DataFrame&, const RunState&) const override { return values_; }
  Result<GroupEvalContext> eval_on_groups(const DataFrame&, const GroupIndexView&, const RunState&) const override {
    // The groups are rebuilt because the value of group g sits in row g of `values_`: three rows
    // give {0, 1}, {1, 1}, {2, 1}. The caller's slices would point at rows of the frame instead.
    std::vector<GroupSlice> one_row_each;
    for (uint32_t g = 0; g < values_.len(); ++g) one_row_each.push_back({g, 1});
    // The flag says that the values are already aggregated to one row per group.
    return GroupEvalContext(values_, slices(std::move(one_row_each)), true);
  }
  Result<Field> output_field(const Schema&) const override { return Field{NameStr("x"), values_.dtype()}; }
  void collect_input_columns(NameSet&) const override {}

 private:
  Column values_;
};

// Null has two levels here: an empty outer optional is a missing list, an empty inner one is a
// null inside a list that exists. The counting test needs both.
template <class T>
EvalExprRef fixed_lists(std::vector<std::optional<std::vector<std::optional<typename T::Native>>>> rows) {
  std::vector<std::optional<Series>> items;
  for (auto& r : rows) {
    if (r) {
      items.push_back(wrap_column_as_series(ChunkedColumn<T>::from_options("x", *r)));
    } else {
      // An empty optional makes a null List row, which is not the same as a list of length 0.
      items.emplace_back();
    }
  }
  ListColumn l = *list_column_from_iter(items);
  // The name given above belongs to the inner series; the List column itself is named only here.
  l.rename("x");
  return std::make_shared<FixedGroupsEval>(Column(wrap_column_as_series(std::move(l))));
}

// Passes its one input through.
class Identity final : public plan::ColumnFunction {
 public:
  // Needs at least one input. Since the column comes back as it was, any change in the counts
  // would have to come from the apply expression around it.
  Result<std::optional<Column>> call_columns(std::span<Column> in) const override {
    return std::optional<Column>(in[0]);
  }
};

// Runs two shapes through four producers with nulls excluded and included, 16 counts in all. Each
// count must look inside the list, since counting List rows would give 1 per group.
TEST(AggregationEvalTest, CountsOfListsSkipTheNullsInsideThem) {
  RunState state;
  const DataFrame f = frame_of({1, 2, 3});
  const GroupIndexView g = slices({{0, 1}, {1, 1}, {2, 1}});
  // Each group's list, its valid values, and its length; the second group's list is missing or holds one null.
  using Values = std::vector<Opt>;
  using Rows = std::vector<std::optional<Values>>;
  using Counts = std::vector<std::optional<uint32_t>>;
  struct Lists {
    const char* name;
    Rows rows;
    // A missing list counts 0 in both vectors, never null. A list holding one null also has 0
    // valid values but length 1, so the shapes differ only in the second length: 1 against 0.
    Counts valid, lengths;
  } const shapes[] = {
      {"no null list", {Values{1, {}, 3}, Values{{}}, Values{4, 5}}, {2, 0, 2}, {3, 1, 2}},
      {"a null list", {Values{1, {}, 3}, std::nullopt, Values{4, 5}}, {2, 0, 2}, {3, 0, 2}},
  };
  for (const Lists& shape : shapes) {
    SCOPED_TRACE(shape.name);
    // The producers leave these lists unchanged because their other operands are neutral: adding
    // 0, gathering positions 0 to length - 1 in order, and masks that are true throughout.
    const EvalExprRef lists = fixed_lists<Int64Type>(shape.rows);
    FunctionOptions per_group;
    per_group.collect_groups = plan::ApplyKind::GroupWise;
    // Without this flag the apply expression refuses to run per group.
    per_group.flags = FunctionOptions::kAllowGroupEval;
    // Producers of AggregatedList values, each giving the lists back unchanged.
    const std::pair<const char*, EvalExprRef> producers[] = {
        {"binary per group",
         make_binary_eval(lists, BinaryOperator::Add, std::make_shared<FixedGroupsEval>(ints_column({0, 0, 0})),
                          plan::col("x"), false, false, false)},
        {"gather by position lists",
         make_gather_eval(lists, fixed_lists<Int64Type>({{{0, 1, 2}}, {{0}}, {{0, 1}}}), false, plan::col("x"))},
        {"filter by mask lists",
         make_filter_eval(lists, fixed_lists<BooleanType>({{{true, true, true}}, {{true}}, {{true, true}}}),
                          plan::col("x"))},
        {"apply per group",
         make_apply_eval({lists}, std::make_shared<Identity>(), plan::col("x"), per_group, false, f.schema(), false)},
    };
    // The traces name the shape, the producer and the count mode, since the assertion below is
    // shared by all combinations.
    for (const auto& [producer, input] : producers) {
      SCOPED_TRACE(producer);
      for (const auto& [include_nulls, want] :
           {std::pair{uint8_t{0}, shape.valid}, std::pair{uint8_t{1}, shape.lengths}}) {
        SCOPED_TRACE(include_nulls ? "nulls included" : "valid values");
        ASSERT_OK_AND_ASSIGN(GroupEvalContext counted,
                             make_aggregation_eval(std::nullopt, input, {GroupAggKind::Count, include_nulls}, true)
                                 ->eval_on_groups(f, g, state));
        EXPECT_EQ(counts_of(counted.values()), want);
      }
    }
  }
}

TEST(AggregationEvalTest, RefusedInputs) {
  const DataFrame f = frame_of({1, 2});
  RunState state;
  const GroupIndexView g = slices({{0, 2}});
  // A literal is a single value that belongs to no group, so there are no group rows to sum.
  const EvalExprRef lit = make_literal_eval(plan::LitValue{plan::litv::Int64{1}}, plan::lit(plan::LitValue{plan::litv::Int64{1}}));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot aggregate a literal",
                      make_aggregation_eval(std::nullopt, lit, {GroupAggKind::Sum}, false)->eval_on_groups(f, g, state));
  // The inner sum already leaves one value per group. Building the nested expression succeeds; the
  // refusal comes when it is evaluated on groups.
  const EvalExprRef twice = make_aggregation_eval(std::nullopt, agg(f, {GroupAggKind::Sum}), {GroupAggKind::Sum}, false);
  EXPECT_ENGINE_ERROR(ComputeError, "cannot aggregate as sum, the column is already aggregated",
                      twice->eval_on_groups(f, g, state));
}

TEST(AggregationEvalTest, PartialsCombineIntoTheFinalValue) {
  RunState state;
  // Two partitions of one key: sums 3 and 7, counts 2 and 1.
  const DataFrame p1 = frame_of({1, 2}), p2 = frame_of({7});
  // Both expressions are bound to the schema of `p1` but also run on `p2`, which works because the
  // partitions have the same single Int64 column.
  const EvalExprRef sum = agg(p1, {GroupAggKind::Sum});
  const EvalExprRef len = agg(p1, {GroupAggKind::Count, 1});
  // The slices count rows within the partition, so both partitions start at row 0.
  ASSERT_OK_AND_ASSIGN(Column s1, sum->as_partitioned()->aggregate_partition(p1, slices({{0, 2}}), state));
  ASSERT_OK_AND_ASSIGN(Column s2, sum->as_partitioned()->aggregate_partition(p2, slices({{0, 1}}), state));
  // Appends in place, so `s1` becomes {3, 7}. This must come before the finishing step, which
  // reads the partials of all partitions from one column.
  ASSERT_OK(column_append(s1, s2));
  // The groups now point at rows of partial results and not at frame rows: {0, 2} joins the two
  // partials of the key, 3 + 7 = 10.
  ASSERT_OK_AND_ASSIGN(Column total, sum->as_partitioned()->finish_partitions(s1, slices({{0, 2}}), state));
  EXPECT_EQ(downcast_series<Int64Type>(total.materialized_series()).get(0), Opt(10));
  EXPECT_EQ(total.name(), "x");
  ASSERT_OK_AND_ASSIGN(Column c1, len->as_partitioned()->aggregate_partition(p1, slices({{0, 2}}), state));
  ASSERT_OK_AND_ASSIGN(Column c2, len->as_partitioned()->aggregate_partition(p2, slices({{0, 1}}), state));
  ASSERT_OK(column_append(c1, c2));
  // Finishing a count has to add the partial counts, 2 + 1 = 3. Counting the partial rows again
  // would give 2.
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
