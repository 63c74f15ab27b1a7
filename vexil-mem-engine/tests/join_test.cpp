/// Tests of the join executor over fixed input frames: error precedence between the inputs and the keys, literal
/// keys, and the cross product with its filter and slice.
#include "vexil-mem-engine/executors/join.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <vector>

#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-expr/expressions/kinds.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-testing/testing.h"

namespace vexil::mem {
namespace {

// Hands a fixed frame, or a fixed error, to the node above, and records that it ran.
class FixedNode final : public ExecNode {
 public:
  FixedNode(Result<DataFrame> out, std::atomic<bool>* ran) : out_(std::move(out)), ran_(ran) {}
  Result<DataFrame> execute(expr::RunState&) override {
    // The flag is set before the result is handed over, so an input that fails is recorded as
    // well. It is atomic because the inputs may run on different threads in parallel mode.
    if (ran_ != nullptr) ran_->store(true);
    return out_;
  }
  std::string_view kind_name() const override { return "FixedNode"; }

 private:
  Result<DataFrame> out_;
  std::atomic<bool>* ran_;
};

DataFrame ids(const char* name, std::vector<std::optional<int64_t>> values) {
  std::vector<Column> cols;
  cols.emplace_back(wrap_column_as_series(Int64Column::from_options(name, values)));
  return *frame_new(std::move(cols));
}

// A name the frame lacks is accepted here; the error appears only when the join evaluates the key.
EvalExprRef column(const DataFrame& f, const char* name) {
  return expr::make_column_eval(NameStr(name), plan::col(name), f.schema());
}

ExecNodePtr fixed(Result<DataFrame> out, std::atomic<bool>* ran = nullptr) {
  return std::make_unique<FixedNode>(std::move(out), ran);
}

// Builds a node for a single execution, an inner join without extra options unless told otherwise.
// The node owns both inputs, so callers that join twice must make new ones.
Result<DataFrame> run(ExecNodePtr left, ExecNodePtr right, std::vector<EvalExprRef> lk, std::vector<EvalExprRef> rk,
                      bool parallel, ops::JoinArgs args = ops::JoinArgs::of(ops::JoinKind::Inner),
                      std::shared_ptr<const ops::JoinTypeOptions> options = nullptr) {
  JoinExecNode node(std::move(left), std::move(right), std::move(lk), std::move(rk), parallel, std::move(args),
                    std::move(options));
  expr::RunState state;
  return node.execute(state);
}

TEST(JoinExecTest, InputErrorsComeBeforeKeysAndTheLeftOneWins) {
  const DataFrame l = ids("a", {1, 2});
  const DataFrame r = ids("b", {2, 3});
  // Both modes must report the same error, whichever input happens to finish first.
  for (bool parallel : {false, true}) {
    SCOPED_TRACE(parallel);
    std::atomic<bool> right_ran{false};
    Result<DataFrame> both = run(fixed(EngineError::compute("left failed")),
                                 fixed(EngineError::compute("right failed"), &right_ran), {column(l, "a")},
                                 {column(r, "b")}, parallel);
    ASSERT_FALSE(both.has_value());
    EXPECT_EQ(both.error().message(), "left failed");
    // The right input runs even though the left one has failed, also when the inputs are not run
    // in parallel.
    EXPECT_TRUE(right_ran.load());
    // The left key names a column the frame lacks: it is never evaluated when the right input fails.
    Result<DataFrame> right = run(fixed(l), fixed(EngineError::compute("right failed")), {column(l, "missing")},
                                  {column(r, "b")}, parallel);
    ASSERT_FALSE(right.has_value());
    EXPECT_EQ(right.error().message(), "right failed");
    // With both inputs good, the missing key column is finally looked up and its own error comes
    // through.
    Result<DataFrame> key = run(fixed(l), fixed(r), {column(l, "missing")}, {column(r, "b")}, parallel);
    ASSERT_FALSE(key.has_value());
    EXPECT_EQ(key.error().kind(), ErrorKind::ColumnNotFound);
  }
}

TEST(JoinExecTest, ALiteralKeyJoinsAsAFullColumn) {
  const DataFrame l = ids("a", {1, 2, 3});
  const DataFrame r = ids("b", {2, 3, 3});
  // The literal has a single value while the left frame has three rows. It must be repeated to
  // three keys of 3, and each of them meets the two matching right rows: 3 * 2 = 6.
  EvalExprRef three = expr::make_literal_eval(plan::LitValue{plan::litv::Int64{3}}, plan::lit(plan::LitValue{plan::litv::Int64{3}}));
  ASSERT_OK_AND_ASSIGN(DataFrame out, run(fixed(l), fixed(r), {three}, {column(r, "b")}, false));
  // Every left row matches both right rows holding 3.
  EXPECT_EQ(out.height(), 6u);
}

TEST(JoinExecTest, CrossProductIsLeftMajorThenFilteredThenSliced) {
  const DataFrame l = ids("x", {1, 2});
  const DataFrame r = ids("x", {10, 20, 30});
  auto values = [](const DataFrame& df, size_t i) {
    return downcast_series<Int64Type>(df.columns()[i].materialized_series()).to_options();
  };
  ASSERT_OK_AND_ASSIGN(DataFrame all, cross_join_frames(l, r, ops::JoinArgs::of(ops::JoinKind::Cross), nullptr));
  // Both inputs call their column x, so the right one gets a suffix to keep the names distinct.
  EXPECT_EQ(all.columns()[1].name(), "x_right");
  EXPECT_EQ(values(all, 0), (std::vector<std::optional<int64_t>>{1, 1, 1, 2, 2, 2}));
  EXPECT_EQ(values(all, 1), (std::vector<std::optional<int64_t>>{10, 20, 30, 10, 20, 30}));

  ops::JoinArgs sliced = ops::JoinArgs::of(ops::JoinKind::Cross);
  // Offset -2 of six pairs starts at pair 4, and the length of 5 is cut to the two pairs left: (2,
  // 20) and (2, 30).
  sliced.slice = std::pair<int64_t, uint64_t>{-2, 5};
  ASSERT_OK_AND_ASSIGN(DataFrame tail, cross_join_frames(l, r, sliced, nullptr));
  EXPECT_EQ(values(tail, 1), (std::vector<std::optional<int64_t>>{20, 30}));

  // The filter keeps every other pair; the slice then applies to what it kept.
  CrossJoinFilter every_other([](const DataFrame& df) -> Result<DataFrame> {
    std::vector<std::optional<bool>> keep;
    // Keeps pairs 0, 2 and 4 of the full product: (1, 10), (1, 30) and (2, 20). The positions
    // count over all six pairs; a separate call for each left row would keep (2, 10) and (2, 30)
    // instead.
    for (size_t i = 0; i < df.height(); ++i) keep.push_back(i % 2 == 0);
    return frame_filter(df, BooleanColumn::from_options("keep", keep));
  });
  // Skipping one kept pair leaves (1, 30) and (2, 20). Slicing before filtering would give (1,
  // 20), (2, 10) and (2, 30).
  sliced.slice = std::pair<int64_t, uint64_t>{1, 10};
  ASSERT_OK_AND_ASSIGN(DataFrame kept, cross_join_frames(l, r, sliced, &every_other));
  EXPECT_EQ(values(kept, 0), (std::vector<std::optional<int64_t>>{1, 2}));
  EXPECT_EQ(values(kept, 1), (std::vector<std::optional<int64_t>>{30, 20}));

  ops::JoinArgs validated = ops::JoinArgs::of(ops::JoinKind::Cross);
  // A cross product has no keys whose uniqueness could be checked, so asking for validation is an
  // error.
  validated.validation = ops::JoinValidation::UniqueToUnique;
  EXPECT_FALSE(cross_join_frames(l, r, validated, nullptr).has_value());
}

TEST(JoinExecTest, AKeyedJoinCarryingAFilterAppliesItBeforeTheSlice) {
  const DataFrame l = ids("a", {1, 2, 3, 4});
  const DataFrame r = ids("b", {1, 2, 3, 4});
  auto drop_first_row = std::make_shared<const CrossJoinFilter>([](const DataFrame& df) -> Result<DataFrame> {
    // The length is one more than the rows that remain, and the slice is cut at the end of the
    // frame.
    return frame_slice(df, 1, df.height());
  });
  ops::JoinArgs args = ops::JoinArgs::of(ops::JoinKind::Inner);
  // The filter drops a row by position, so the result is only predictable when the join keeps the
  // left order.
  args.maintain_order = ops::JoinOrder::Left;
  // The join gives 1, 2, 3, 4, the filter leaves 2, 3, 4, and the slice takes 2 and 3. Slicing
  // first would leave only 2.
  args.slice = std::pair<int64_t, uint64_t>{0, 2};
  ASSERT_OK_AND_ASSIGN(DataFrame out, run(fixed(l), fixed(r), {column(l, "a")}, {column(r, "b")}, false, args,
                                          drop_first_row));
  EXPECT_EQ(downcast_series<Int64Type>(out.columns()[0].materialized_series()).to_options(),
            (std::vector<std::optional<int64_t>>{2, 3}));
}

}  // namespace
}  // namespace vexil::mem
