/// Tests of the apply expression: on frames, per group in each call mode and input state, constant
/// folding, and the null tests as statistics checkers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "vexil-core/chunked_array/list/collect.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/frame/column/column_views.h"
#include "vexil-core/frame/column/scalar_column.h"
#include "vexil-core/series/downcast.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/dsl/expr_dyn_fn.h"
#include "vexil-testing/testing.h"

namespace vexil::expr {
namespace {

using plan::FunctionOptions;
using Ints = std::vector<std::optional<int64_t>>;
using Call = std::function<Result<std::optional<Column>>(std::span<Column>)>;
// Stands for a null value in the integer lists and for an empty optional elsewhere.
constexpr auto N = std::nullopt;

// A callable that counts its calls.
class TestFn final : public plan::ColumnFunction {
 public:
  // The count lives as long as the object. Tests that check it build their own function, since the
  // ones at namespace scope are shared between tests and their counts add up.
  explicit TestFn(Call f) : f_(std::move(f)) {}
  Result<std::optional<Column>> call_columns(std::span<Column> in) const override {
    // Counted before the call, so a call that returns an error or no Column is counted as well.
    calls.fetch_add(1);
    return f_(in);
  }
  // Mutable because the call operator is const, and atomic because the apply expression may call
  // from several pool threads at once.
  mutable std::atomic<int> calls{0};

 private:
  Call f_;
};

// The output Field of the test expressions: named "ruled", Float64.
class Ruled final : public plan::OutputTypeRule {
 public:
  // Float64 is unlike the Int64 columns of the test frame, so a result of this type cannot have
  // taken its type from an input.
  Result<Field> output_field(const Schema&, plan::FieldContext, std::span<const Field>) const override {
    return Field{NameStr("ruled"), DataType::float64()};
  }
};

// An input whose per-group context (and folded value) is fixed.
class FixedEval final : public EvalExpr {
 public:
  // A null `ctx` is fine for inputs that are only folded, and `folded` may be left out for inputs
  // that are only evaluated per group.
  FixedEval(std::function<GroupEvalContext(const GroupIndexView&)> ctx, std::optional<Column> folded = N)
      : ctx_(std::move(ctx)), folded_(std::move(folded)) {}
  const plan::Expr* source_expr() const override { return nullptr; }
  // Needs a folded value: an input built without one must not be evaluated on a frame.
  Result<Column> eval_on_frame(const DataFrame&, const RunState&) const override { return *folded_; }
  // Ignores the depth budget, so when folding is refused for lack of depth, the refusal comes from
  // the expression above this input.
  std::optional<Column> fold_constant_depth(uint8_t) const override { return folded_; }
  Result<GroupEvalContext> eval_on_groups(const DataFrame&, const GroupIndexView& g,
                                          const RunState&) const override {
    // The context is built anew on each call, from the groups of that call unless the function
    // chooses its own.
    return ctx_(g);
  }
  Result<Field> output_field(const Schema&) const override { return Field{NameStr("f"), DataType::int64()}; }
  void collect_input_columns(NameSet&) const override {}

 private:
  std::function<GroupEvalContext(const GroupIndexView&)> ctx_;
  std::optional<Column> folded_;
};

Column ints(Ints v, std::string_view name = "x") {
  return Column(wrap_column_as_series(Int64Column::from_options(NameStr(name), v)));
}
// Expects an Int64 column and keeps nulls as empty optionals, so expected values can be written
// with N.
Ints rows(const Column& c) { return downcast_series<Int64Type>(c.materialized_series()).to_options(); }

// Shared by all tests and never changed. Only "x" has a null, in row 3, so results drawn from "x"
// and from "y" are easy to tell apart.
const DataFrame& frame() {
  static const DataFrame f = *frame_new({ints({1, 2, 3, N, 5}), ints({10, 20, 30, 40, 50}, "y")});
  return f;
}
// Rows 0 to 1 and 2 to 4: "x" splits into {1, 2} and {3, null, 5}, "y" into {10, 20} and {30, 40,
// 50}.
GroupIndexView two_groups() {
  return GroupIndexView::share(GroupIndex{GroupSlices{{{0, 2}, {2, 3}}, false}});
}
// No groups at all, although the frame they are used with has rows.
GroupIndexView no_groups() { return GroupIndexView::share(GroupIndex{GroupSlices{{}, false}}); }

// Passing `flags` replaces the default and does not add to it. A caller that wants another flag
// and still runs per group has to repeat kAllowGroupEval.
FunctionOptions options(plan::ApplyKind mode, uint32_t flags = FunctionOptions::kAllowGroupEval) {
  FunctionOptions o;
  o.collect_groups = mode;
  o.flags = flags;
  o.display_name = "f";
  return o;
}

// The same function goes into the planned expression and into the evaluator, so both describe one
// call. `threads` lets the work run on the pool.
EvalExprRef apply(std::shared_ptr<TestFn> fn, std::vector<EvalExprRef> inputs, FunctionOptions o,
                  bool threads = false) {
  std::vector<plan::Expr> in;
  // The planned inputs are called "x" and then "y" whatever the evaluators really are. A fixed
  // input in first place is thus planned as column "x".
  for (size_t i = 0; i < inputs.size(); ++i) in.push_back(plan::col(i == 0 ? "x" : "y"));
  plan::Expr e = plan::ex::OpaqueFunction{in, fn, std::make_shared<Ruled>(), o};
  // `inputs` is moved only here, after the loop above has read its size.
  return make_apply_eval(std::move(inputs), fn, std::move(e), o, threads, frame().schema(), false);
}
EvalExprRef column(std::string_view name) { return make_column_eval(NameStr(name), plan::col(name), frame().schema()); }

std::shared_ptr<TestFn> fn(Call f) { return std::make_shared<TestFn>(std::move(f)); }
Result<std::optional<Column>> some(Column c) { return std::optional<Column>(std::move(c)); }

// Adds the inputs' first column to itself under the name "out".
auto doubled = fn([](std::span<Column> in) {
  // Nulls stay null: {1, 2, 3, null, 5} becomes {2, 4, 6, null, 10}. The name "out" matches no
  // input, which shows whether the engine renamed the result.
  Ints v = rows(in[0]);
  for (auto& x : v)
    if (x) *x *= 2;
  return some(ints(v, "out"));
});

TEST(ApplyEvalTest, OnFrames) {
  RunState state;
  // Without kKeepFunctionName the result takes the name of the first input, so "out" is replaced
  // by "x".
  ASSERT_OK_AND_ASSIGN(Column renamed, apply(doubled, {column("x")}, options(plan::ApplyKind::ElementWise))
                                           ->eval_on_frame(frame(), state));
  EXPECT_EQ(renamed.name(), "x");
  EXPECT_EQ(rows(renamed), (Ints{2, 4, 6, N, 10}));
  ASSERT_OK_AND_ASSIGN(Column kept, apply(doubled, {column("x")},
                                          options(plan::ApplyKind::ElementWise, FunctionOptions::kKeepFunctionName))
                                        ->eval_on_frame(frame(), state));
  EXPECT_EQ(kept.name(), "out");

  // No Column: one null row of the output Field, then named after the first input unless kept.
  auto nothing = fn([](std::span<Column>) { return Result<std::optional<Column>>(std::optional<Column>()); });
  // Both settings must end in the same name, because a missing Column leaves no function name to
  // keep.
  for (uint32_t flags : {0u, FunctionOptions::kKeepFunctionName}) {
    ASSERT_OK_AND_ASSIGN(Column null_row, apply(nothing, {column("x"), column("y")},
                                                options(plan::ApplyKind::ElementWise, flags), true)
                                              ->eval_on_frame(frame(), state));
    EXPECT_TRUE(null_row.is_scalar());
    EXPECT_EQ(null_row.len(), 1u);
    EXPECT_EQ(null_row.null_count(), 1u);
    // The type comes from the output rule, as there is no returned Column to take it from and both
    // inputs are Int64.
    EXPECT_EQ(null_row.dtype(), DataType::float64());
    // The expression's Field is named after its first input.
    EXPECT_EQ(null_row.name(), "x");
  }

  // Two inputs evaluated on the pool arrive in argument order.
  auto second = fn([](std::span<Column> in) { return some(in[1]); });
  // The function returns its second argument, so seeing the values of "y" proves that parallel
  // evaluation did not swap the inputs.
  ASSERT_OK_AND_ASSIGN(Column y, apply(second, {column("x"), column("y")}, options(plan::ApplyKind::ElementWise), true)
                                     ->eval_on_frame(frame(), state));
  EXPECT_EQ(rows(y), (Ints{10, 20, 30, 40, 50}));

  // Without inputs the function's own name stays; per group it runs once, as a literal.
  auto constant = fn([](std::span<Column>) { return some(ints({7}, "c")); });
  ASSERT_OK_AND_ASSIGN(Column c, apply(constant, {}, options(plan::ApplyKind::GroupWise))->eval_on_frame(frame(), state));
  EXPECT_EQ(c.name(), "c");
  // With no input there is nothing to split by group, so the result belongs to no group in
  // particular.
  ASSERT_OK_AND_ASSIGN(GroupEvalContext lit,
                       apply(constant, {}, options(plan::ApplyKind::GroupWise))->eval_on_groups(frame(), two_groups(), state));
  EXPECT_EQ(lit.state(), AggState::Literal);
  // One call on the frame and one for the groups. A call for each of the two groups would have
  // made it 3.
  EXPECT_EQ(constant->calls.load(), 2);
}

// Sums its one input to one row named like it.
auto summed = fn([](std::span<Column> in) {
  // Nulls are passed over and an empty input gives 0, so the result has one row in every case.
  int64_t s = 0;
  for (auto v : rows(in[0]))
    if (v) s += *v;
  return some(ints({s}, in[0].name()));
});
// Each value twice.
auto repeated = fn([](std::span<Column> in) {
  // The output is twice as long as the input, which goes against a promise of one value per group.
  Ints out;
  for (auto v : rows(in[0])) out.insert(out.end(), {v, v});
  return some(ints(out, in[0].name()));
});

TEST(ApplyEvalTest, PerGroupCalls) {
  RunState state;
  // kReturnsScalar declares that the function gives one value per call. It is used below with one
  // function that does and one that does not.
  const uint32_t one_value = FunctionOptions::kAllowGroupEval | FunctionOptions::kReturnsScalar;
  ASSERT_OK_AND_ASSIGN(GroupEvalContext scalar, apply(summed, {column("x")}, options(plan::ApplyKind::GroupWise, one_value))
                                                    ->eval_on_groups(frame(), two_groups(), state));
  EXPECT_EQ(scalar.state(), AggState::AggregatedScalar);
  // {1, 2} gives 3, and {3, null, 5} gives 8 with the null passed over.
  EXPECT_EQ(rows(scalar.values()), (Ints{3, 8}));
  // The result must be the same in turn and on the pool, with the groups in their original order.
  for (bool threads : {false, true}) {
    ASSERT_OK_AND_ASSIGN(GroupEvalContext lists,
                         apply(repeated, {column("x")}, options(plan::ApplyKind::GroupWise, one_value), threads)
                             ->eval_on_groups(frame(), two_groups(), state));
    // The groups return 4 and 6 values in spite of the declared single value, so the state follows
    // the actual lengths and the result stays a list.
    EXPECT_EQ(lists.state(), AggState::AggregatedList);
    // The groups grew from 2 and 3 rows to 4 and 6, so the slices of the input no longer fit. They
    // are still to be worked out from the list lengths.
    EXPECT_EQ(lists.pending_update(), GroupUpdate::FromValueLengths);
    EXPECT_EQ(rows(lists.flat_values()), (Ints{1, 1, 2, 2, 3, 3, N, N, 5, 5}));
    EXPECT_EQ(lists.values().name(), "x");
  }

  // Zero groups: one probe call on an empty column of the element type fixes the result's type.
  auto probe = fn([](std::span<Column> in) {
    EXPECT_EQ(in[0].len(), 0u);
    EXPECT_EQ(in[0].name(), "");
    EXPECT_EQ(in[0].dtype(), DataType::int64());
    return some(Column(wrap_column_as_series(Float64Column::from_slice(NameStr(""), std::vector<double>{}))));
  });
  ASSERT_OK_AND_ASSIGN(GroupEvalContext none, apply(probe, {column("x")}, options(plan::ApplyKind::GroupWise))
                                                  ->eval_on_groups(frame(), no_groups(), state));
  // With no group there would be no call and no type to read off; the probe is that single call,
  // and its values do not reach the result.
  EXPECT_EQ(probe->calls.load(), 1);
  EXPECT_EQ(none.values().len(), 0u);
  EXPECT_EQ(none.values().dtype(), DataType::list(DataType::float64()));

  // A null group row is not passed to the function and stays null; no Column gives a null row.
  auto skip_twos = fn([](std::span<Column> in) -> Result<std::optional<Column>> {
    // Giving no Column for the group {2} produces a null row by another way than the missing list
    // does.
    if (rows(in[0]) == Ints{2}) return std::optional<Column>();
    return some(in[0]);
  });
  // The rows are {1}, a missing list and {2}. They come with their own three slices, so the two
  // groups passed in play no part.
  auto null_row_lists = std::make_shared<FixedEval>([](const GroupIndexView& g) {
    std::vector<std::optional<Series>> items = {ints({1}).materialized_series(), N, ints({2}).materialized_series()};
    ListColumn l = *list_column_from_iter(items);
    (void)g;
    return GroupEvalContext(Column(wrap_column_as_series(std::move(l))),
                            GroupIndexView::share(GroupIndex{GroupSlices{{{0, 1}, {1, 1}, {2, 1}}, false}}), true);
  });
  ASSERT_OK_AND_ASSIGN(GroupEvalContext skipped, apply(skip_twos, {null_row_lists}, options(plan::ApplyKind::GroupWise))
                                                     ->eval_on_groups(frame(), two_groups(), state));
  // Two calls for three rows: the missing list never reached the function.
  EXPECT_EQ(skip_twos->calls.load(), 2);
  ASSERT_OK_AND_ASSIGN(const ListColumn* got, column_as_list(skipped.values()));
  EXPECT_EQ(got->len(), 3u);
  // One null is the missing list and the other is the group {2}, for which the function gave no
  // Column.
  EXPECT_EQ(got->null_count(), 2u);

  // Null-typed results keep their lengths on both roads: as many nulls as the group has valid values, and no
  // Column for a group holding 5.
  auto valid_as_nulls = fn([](std::span<Column> in) -> Result<std::optional<Column>> {
    const Ints v = rows(in[0]);
    // Tested before the nulls are counted, so a group with a 5 gives no Column at all and not a
    // column of nulls.
    if (std::find(v.begin(), v.end(), std::optional<int64_t>(5)) != v.end()) return std::optional<Column>();
    return some(Column(series_new_null(NameStr(""), size_t(std::count_if(v.begin(), v.end(), [](auto x) {
                                         return x.has_value();
                                       })))));
  });
  // The groups are {1, 2, 3}, {null} and {5}: three valid values give three nulls, none gives an
  // empty list, and the 5 gives no Column.
  const GroupIndexView three_groups = GroupIndexView::share(GroupIndex{GroupSlices{{{0, 3}, {3, 1}, {4, 1}}, false}});
  for (bool threads : {false, true}) {
    SCOPED_TRACE(threads ? "on the pool" : "in turn");
    ASSERT_OK_AND_ASSIGN(GroupEvalContext nulls,
                         apply(valid_as_nulls, {column("x")}, options(plan::ApplyKind::GroupWise), threads)
                             ->eval_on_groups(frame(), three_groups, state));
    ASSERT_OK_AND_ASSIGN(const ListColumn* l, column_as_list(nulls.values()));
    EXPECT_EQ(l->dtype(), DataType::list(DataType::null()));
    // Optional lengths keep an empty list, length 0, apart from a null row, which has no length.
    std::vector<std::optional<size_t>> lengths;
    for (size_t g = 0; g < l->len(); ++g) {
      const std::optional<Series> row = list_row_series(*l, g);
      lengths.push_back(row ? std::optional<size_t>(row->len()) : std::nullopt);
    }
    // A Null-typed column holds no values that could show a mistake, so the lengths are what
    // proves that each group kept its own.
    EXPECT_EQ(lengths, (std::vector<std::optional<size_t>>{3, 0, N}));
  }

  // Already one value per group, or not allowed per group at all.
  auto aggregated = std::make_shared<FixedEval>(
      [](const GroupIndexView& g) { return GroupEvalContext(ints({1, 2}), g, true); });
  // The input has one value per group already, so the rows a group-wise call would need are gone.
  EXPECT_ENGINE_ERROR(ComputeError, "cannot aggregate, the column is already aggregated\n\nError originated in expression",
                      apply(summed, {aggregated}, options(plan::ApplyKind::GroupWise))
                          ->eval_on_groups(frame(), two_groups(), state));
  // Passing 0 drops the default kAllowGroupEval, and that flag alone decides this refusal.
  EXPECT_ENGINE_ERROR(ComputeError, "this expression cannot run in the group_by context",
                      apply(summed, {column("x")}, options(plan::ApplyKind::GroupWise, 0))
                          ->eval_on_groups(frame(), two_groups(), state));
}

TEST(ApplyEvalTest, GroupListCalls) {
  RunState state;
  // The function sees one List row per group and answers one value per group.
  auto lengths = fn([](std::span<Column> in) {
    // Takes the last input, so the call with two inputs shows that "y" arrives as group lists too
    // and not as flat values.
    const ListColumn& l = *column_as_list(in.back()).value();
    Ints out;
    // The length includes nulls, so {3, null, 5} counts 3. Each row must be a real list, since the
    // result is used without a check.
    for (size_t g = 0; g < l.len(); ++g) out.push_back(int64_t(list_row_series(l, g)->len()));
    return some(ints(out));
  });
  // In ApplyList mode the function gets the lists of all groups together, so its two output rows
  // are read as one value per group.
  ASSERT_OK_AND_ASSIGN(GroupEvalContext one, apply(lengths, {column("x")}, options(plan::ApplyKind::ApplyList))
                                                 ->eval_on_groups(frame(), two_groups(), state));
  EXPECT_EQ(one.state(), AggState::AggregatedScalar);
  EXPECT_EQ(rows(one.values()), (Ints{2, 3}));
  ASSERT_OK_AND_ASSIGN(GroupEvalContext two, apply(lengths, {column("x"), column("y")},
                                                   options(plan::ApplyKind::ApplyList))
                                                 ->eval_on_groups(frame(), two_groups(), state));
  // "x" and "y" are cut by the same groups, so the lengths equal those of the first call.
  EXPECT_EQ(rows(two.values()), (Ints{2, 3}));
}

TEST(ApplyEvalTest, ElementwiseCallsByState) {
  RunState state;
  auto drop_one = fn([](std::span<Column> in) {
    // Removes the last row, which needs an input that is not empty. On the frame's columns this
    // gives the 4 against 5 in the error text.
    Ints v = rows(in[0]);
    v.pop_back();
    return some(ints(v));
  });
  const FunctionOptions ew = options(plan::ApplyKind::ElementWise);
  // Flat values: the length must stay.
  EXPECT_ENGINE_ERROR(InvalidOperation,
                      "output length of `map` (4) must be equal to the input length (5); consider using `apply` "
                      "instead\n\nError originated in expression: '",
                      apply(drop_one, {column("x")}, ew)->eval_on_groups(frame(), two_groups(), state));
  // Flat values keep using the groups of the input, so row i of the output must still belong to
  // row i of the input. That is why a changed length is refused above.
  ASSERT_OK_AND_ASSIGN(GroupEvalContext flat, apply(doubled, {column("x")}, ew)->eval_on_groups(frame(), two_groups(), state));
  EXPECT_EQ(flat.state(), AggState::NotAggregated);
  EXPECT_EQ(rows(flat.values()), (Ints{2, 4, 6, N, 10}));

  // Group lists: the function runs on the inner values, which it must not shorten.
  auto lists = std::make_shared<FixedEval>([](const GroupIndexView& g) {
    GroupEvalContext c(ints({1, 2, 3, N, 5}), g, false);
    // The call is made for its effect as well as for the check: it brings the flat values into
    // list form. Without it this input would take the same road as a plain column.
    EXPECT_TRUE(c.values_by_group().has_value());
    return c;
  });
  ASSERT_OK_AND_ASSIGN(GroupEvalContext inner, apply(doubled, {lists}, ew)->eval_on_groups(frame(), two_groups(), state));
  EXPECT_EQ(inner.state(), AggState::AggregatedList);
  EXPECT_EQ(rows(inner.flat_values()), (Ints{2, 4, 6, N, 10}));
  // Shortened lists are refused with another message than flat values, and here the inner values
  // are what is measured.
  EXPECT_ENGINE_ERROR(ComputeError, "the function should apply element-wise, it removed elements instead",
                      apply(drop_one, {lists}, ew)->eval_on_groups(frame(), two_groups(), state));

  // One value per group and literals keep their state, whatever the length.
  auto aggregated = std::make_shared<FixedEval>(
      [](const GroupIndexView& g) { return GroupEvalContext(ints({1, 2}), g, true); });
  auto literal = std::make_shared<FixedEval>(
      [](const GroupIndexView& g) { return GroupEvalContext::literal(ints({4}), g); });
  // The two values stand for groups and not for rows, so they are not compared with the five rows
  // of the frame.
  ASSERT_OK_AND_ASSIGN(GroupEvalContext a, apply(doubled, {aggregated}, ew)->eval_on_groups(frame(), two_groups(), state));
  EXPECT_EQ(a.state(), AggState::AggregatedScalar);
  EXPECT_EQ(rows(a.values()), (Ints{2, 4}));
  // The literal's single value is doubled once and not repeated for each group.
  ASSERT_OK_AND_ASSIGN(GroupEvalContext l, apply(doubled, {literal}, ew)->eval_on_groups(frame(), two_groups(), state));
  EXPECT_EQ(l.state(), AggState::Literal);
  EXPECT_EQ(rows(l.values()), (Ints{8}));

  // Several inputs: the length check only with `check_output_length` and a first input that is not a literal.
  FunctionOptions checked = ew;
  // `checked` is a copy, so `ew` stays without the check and serves the comparison below.
  checked.check_output_length = true;
  ASSERT_OK_AND_ASSIGN(GroupEvalContext shorter, apply(drop_one, {column("x"), column("y")}, ew)
                                                     ->eval_on_groups(frame(), two_groups(), state));
  // Four rows come out of five and are accepted, because with several inputs the check has to be
  // asked for.
  EXPECT_EQ(rows(shorter.values()), (Ints{1, 2, 3, N}));
  EXPECT_ENGINE_ERROR(InvalidOperation, "output length of `map` (4) must be equal to the input length (5)",
                      apply(drop_one, {column("x"), column("y")}, checked)->eval_on_groups(frame(), two_groups(), state));
  auto long_literal = std::make_shared<FixedEval>(
      [](const GroupIndexView& g) { return GroupEvalContext::literal(ints({4, 5, 6}), g); });
  // The literal shrinks from three values to two and still passes with the check on, since a
  // literal in first place has no row count to hold the output to.
  EXPECT_OK(apply(drop_one, {long_literal, column("y")}, checked)->eval_on_groups(frame(), two_groups(), state));

  // One value per group against flat values: group by group.
  auto first_plus_second = fn([](std::span<Column> in) {
    // Returns the second input and adds nothing. The check on the first input shows that each call
    // gets just the one value of its group.
    EXPECT_EQ(in[0].len(), 1u);
    return some(in[1]);
  });
  ASSERT_OK_AND_ASSIGN(GroupEvalContext mixed, apply(first_plus_second, {aggregated, column("y")}, ew)
                                                   ->eval_on_groups(frame(), two_groups(), state));
  // One call per group: the inputs have 2 and 5 rows, so they can only be matched up group by
  // group.
  EXPECT_EQ(first_plus_second->calls.load(), 2);
  EXPECT_EQ(mixed.state(), AggState::AggregatedList);
  // The first call gives {10, 20} and the second {30, 40, 50}, joined in group order.
  EXPECT_EQ(rows(mixed.flat_values()), (Ints{10, 20, 30, 40, 50}));
}

TEST(ApplyEvalTest, ConstantFolding) {
  // The null context function is never called, because folding asks only for the fixed value.
  auto one_row = std::make_shared<FixedEval>(nullptr, ints({3}));
  auto two_rows = std::make_shared<FixedEval>(nullptr, ints({3, 4}));
  const FunctionOptions ew = options(plan::ApplyKind::ElementWise);
  std::optional<Column> folded = apply(doubled, {one_row}, ew)->fold_constant();
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(rows(*folded), (Ints{6}));
  // A new expression with a budget of 0 may not go down to its input, although the input itself
  // would answer at any depth.
  EXPECT_FALSE(apply(doubled, {one_row}, ew)->fold_constant_depth(0).has_value());
  // Only a one-row input counts as a constant, so two rows are left for normal evaluation.
  EXPECT_FALSE(apply(doubled, {two_rows}, ew)->fold_constant().has_value());
  auto failing = fn([](std::span<Column>) -> Result<std::optional<Column>> { return EngineError::compute("no"); });
  // An error during folding turns into "no value"; the caller of fold_constant never sees it.
  EXPECT_FALSE(apply(failing, {one_row}, ew)->fold_constant().has_value());

  // Racing requests compute the value once; the first value stays whatever budget comes later.
  auto counted = fn([](std::span<Column> in) { return some(in[0]); });
  // All threads share this one expression, because the computed value is kept in it. Separate
  // expressions would each call the function.
  EvalExprRef e = apply(counted, {one_row}, ew);
  std::vector<std::thread> threads;
  std::atomic<int> present{0};
  for (int i = 0; i < 8; ++i) threads.emplace_back([&] { present += e->fold_constant().has_value() ? 1 : 0; });
  // The threads refer to local variables and must end before the counters are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(present.load(), 8);
  EXPECT_EQ(counted->calls.load(), 1);
  // A budget of 0 was too small for a new expression above, but here the stored value is returned
  // without going down to the input.
  EXPECT_TRUE(e->fold_constant_depth(0).has_value());
}

TEST(ApplyEvalTest, NullTestsCheckStatistics) {
  using B = plan::FunctionKind::Boolean;
  // Pairs a real Boolean function expression with an unrelated callable. The callable never runs,
  // as the test only asks which interfaces the expression offers.
  auto planned = [](B sub) {
    plan::Expr e = plan::boolean_function(plan::col("x"), sub);
    return make_apply_eval({column("x")}, doubled, e, options(plan::ApplyKind::ElementWise), false, frame().schema(),
                           false);
  };
  EXPECT_NE(planned(B::IsNull)->as_stats_checker(), nullptr);
  EXPECT_NE(planned(B::IsNotNull)->as_stats_checker(), nullptr);
  // Built in the same way as the two null tests, so the difference comes from the planned function
  // and not from the callable or the options.
  EXPECT_EQ(planned(B::Not)->as_stats_checker(), nullptr);
  EXPECT_NE(planned(B::Not)->as_partitioned(), nullptr);
  // The mode decides this: the ElementWise expression above offers the partitioned form, the
  // GroupWise one does not.
  EXPECT_EQ(apply(doubled, {column("x")}, options(plan::ApplyKind::GroupWise))->as_partitioned(), nullptr);
}

}  // namespace
}  // namespace vexil::expr
