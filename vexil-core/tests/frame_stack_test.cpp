/// Tests of frame stacking: vertical appends with their errors, accumulation of many frames, horizontal joins.
#include "vexil-core/frame/stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "vexil-core/tests/frame_test_util.h"
#include "vexil-testing/testing.h"

namespace vexil {
namespace {

using test::chunk_lengths;
using test::frame_of;
using test::int_values;
using test::ints;

// Stacks frames below and beside each other and checks the shapes, the error texts and what a
// failed call leaves behind. A single append changes its target in place, so it must either
// succeed for each column or leave the target untouched. The accumulating calls take a whole list
// and differ in how they treat an empty list, a width mismatch or a leading frame without columns.
// A timing test guards against a stack whose cost grows with the square of the number of frames.
Series strings(std::string_view name, std::vector<std::string_view> values) {
  return wrap_column_as_series(StringColumn::from_slice(NameStr(name), values));
}

TEST(FrameStackTest, VstackShapesAndNames) {
  DataFrame target;
  const DataFrame other = frame_of({Column(ints("a", {1, 2}))});
  // A target without columns takes over the columns of the other frame and is not a width
  // mismatch.
  ASSERT_OK(frame_vstack(target, other));
  EXPECT_EQ(target.height(), 2u);
  EXPECT_EQ(target.schema()->len(), 1u);

  DataFrame bare(3, {});
  // With no columns on either side the heights are simply added, 3 + 4.
  ASSERT_OK(frame_vstack(bare, DataFrame(4, {})));
  EXPECT_EQ(bare.height(), 7u);

  DataFrame two = frame_of({Column(ints("a", {1})), Column(ints("b", {1}))});
  const DataFrame three = frame_of({Column(ints("a", {1})), Column(ints("b", {1})), Column(ints("c", {1}))});
  EXPECT_ENGINE_ERROR(ShapeMismatch, "unable to append to a DataFrame of width 2 with a DataFrame of width 3",
                      frame_vstack(two, three));
  // The widths agree and the first name matches, so the failure comes at the second column.
  const DataFrame ac = frame_of({Column(ints("a", {5})), Column(ints("c", {5}))});
  EXPECT_ENGINE_ERROR(ShapeMismatch, "unable to vstack, column names don't match: \"b\" and \"c\"",
                      frame_vstack(two, ac));
  // Column a matched, yet it was not extended before the mismatch at b was found.
  EXPECT_EQ(two.height(), 1u);
  EXPECT_EQ(two.columns()[0].len(), 1u);
}

TEST(FrameStackTest, FailedVstackLeavesTheTargetAsItWas) {
  Column scalar(ScalarColumn(NameStr("s"), Scalar(DataType::int64(), AnyValue(int64_t{4})), 2));
  DataFrame target = frame_of({Column(test::int_series("a", {{1}, {2}})), scalar, Column(ints("b", {7, 8}))});
  // The names match, but b holds text where the target has integers. It is the last column, so a
  // and s come before the failure and would show a half-done append.
  const DataFrame other = frame_of({Column(ints("a", {3})), Column(ints("s", {4})), Column(strings("b", {"x"}))});
  auto st = frame_vstack(target, other);
  ASSERT_FALSE(st);
  // The original error is wrapped in a context that names the column at fault.
  EXPECT_EQ(st.error().kind(), ErrorKind::Context);
  EXPECT_NE(st.error().display().find("failed to vstack column 'b'"), std::string::npos);
  EXPECT_EQ(target.height(), 2u);
  const Series& a = target.columns()[0].materialized_series();
  EXPECT_EQ(int_values(a), (std::vector<std::optional<int64_t>>{1, 2}));
  // The chunk list is also as before, with no leftover or merged chunk that the values alone would
  // not reveal.
  EXPECT_EQ(chunk_lengths(a), (std::vector<size_t>{1, 1}));
  // The scalar has not been expanded into a series by the failed attempt.
  EXPECT_TRUE(target.columns()[1].is_scalar());
  EXPECT_EQ(target.columns()[1].len(), 2u);
  EXPECT_EQ(target.columns()[2].len(), 2u);
  // The target is still usable.
  ASSERT_OK(frame_vstack(target, frame_of({Column(ints("a", {3})), Column(ints("s", {4})), Column(ints("b", {9}))})));
  EXPECT_EQ(int_values(target.columns()[2].materialized_series()), (std::vector<std::optional<int64_t>>{7, 8, 9}));
}

TEST(FrameStackTest, AccumulationWidthErrorsAndConcat) {
  std::vector<DataFrame> frames;
  frames.push_back(frame_of({Column(ints("a", {1})), Column(ints("b", {1})), Column(ints("c", {1}))}));
  frames.push_back(frame_of({Column(ints("a", {1})), Column(ints("b", {1}))}));
  const std::string text =
      "unable to vstack, dataframes have different widths (3 != 2).\nOne dataframe has additional columns: "
      "[c].\nOther dataframe has additional columns: [].";
  // The list is passed as an lvalue, so it is still there for the unchecked call, which panics
  // with the same text where this one returns an error.
  EXPECT_ENGINE_ERROR(SchemaMismatch, text, accumulate_frames_vertical(frames));
  EXPECT_PANIC(text, accumulate_frames_vertical_unchecked(frames));
  // An empty list has no schema to build a frame from: the optional form returns nothing, the
  // checked one fails with NoData.
  EXPECT_FALSE(accumulate_frames_vertical_optional({}).has_value());
  EXPECT_ENGINE_ERROR(NoData, "", accumulate_frames_vertical({}));

  std::vector<DataFrame> bare_first;
  bare_first.push_back(DataFrame(5, {}));
  bare_first.push_back(frame_of({Column(ints("a", {1, 2}))}));
  EXPECT_ENGINE_ERROR(SchemaMismatch, "different widths (0 != 1)", accumulate_frames_vertical(bare_first));
  // Unlike the accumulation above, this call gets past the frame without columns, and its 5 rows
  // do not count towards the height.
  ASSERT_OK_AND_ASSIGN(DataFrame joined, concat_frames_vertical(bare_first));
  EXPECT_EQ(joined.height(), 2u);
  EXPECT_EQ(joined.width(), 1u);

  std::vector<DataFrame> single;
  single.push_back(frame_of({Column(ints("a", {1, 2}))}));
  ASSERT_OK_AND_ASSIGN(DataFrame one, accumulate_frames_vertical(std::move(single)));
  EXPECT_EQ(int_values(one.columns()[0].materialized_series()), (std::vector<std::optional<int64_t>>{1, 2}));
}

// Stacks `n` one-row frames of two columns and returns the CPU seconds of this thread it took
// (not wall time, which other processes on the machine stretch).
double stack_seconds(size_t n, bool checked) {
  std::vector<DataFrame> frames;
  frames.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Each frame has two rows, hence the expected height of 2 * n. The frames are built before the
    // clock starts, so their cost is not measured.
    frames.push_back(DataFrame(2, {Column(ints("a", {int64_t(i), 0})), Column(ints("b", {0, int64_t(i)}))}));
  }
  const double t0 = test::thread_cpu_seconds();
  // The list is moved in, so the time does not include copying the frames.
  DataFrame out = checked ? *accumulate_frames_vertical(std::move(frames))
                          : accumulate_frames_vertical_unchecked(std::move(frames));
  const double t1 = test::thread_cpu_seconds();
  EXPECT_EQ(out.height(), 2 * n);
  // One chunk per frame is left, so stacking joins the chunks without merging their values.
  EXPECT_EQ(out.columns()[0].materialized_series().n_chunks(), n);
  // Reads the very last row, which reaches the last chunk and shows that it was really attached.
  EXPECT_EQ(out.columns()[1].materialized_series().get_value_unchecked(2 * n - 1).is_null(), false);
  return t1 - t0;
}

TEST(FrameStackTest, StackingManyChunkFramesIsLinear) {
  for (bool checked : {true, false}) {
    SCOPED_TRACE(checked);
    // The best of three runs: cache misses from other processes still stretch single runs.
    auto best = [&](size_t n) {
      return std::min({stack_seconds(n, checked), stack_seconds(n, checked), stack_seconds(n, checked)});
    };
    const double small = best(5000);
    // The limit of ten times plus 0.05 s lies between linear and quadratic growth; the fixed part
    // keeps timer noise from failing the test when the small run takes next to no time.
    const double large = best(20000);
    // Four times the frames: about four times the work, far from the sixteen of a quadratic stack.
    EXPECT_LT(large, 10 * small + 0.05) << small << " s for 5000 frames, " << large << " s for 20000";
  }
}

TEST(FrameStackTest, HorizontalConcat) {
  const DataFrame tall = frame_of({Column(ints("a", {1, 2, 3}))});
  const DataFrame short_one = frame_of({Column(ints("b", {9}))});
  const DataFrame both[] = {tall, short_one};
  // The shorter frame is filled up with nulls to the greatest height, so b becomes 9, null, null.
  ASSERT_OK_AND_ASSIGN(DataFrame out, frame_concat_horizontal(both, true));
  EXPECT_EQ(out.height(), 3u);
  EXPECT_EQ(out.columns()[1].null_count(), 2u);
  EXPECT_EQ(out.columns()[1].len(), 3u);

  // The same frame twice gives a second column a, which a joined frame cannot hold.
  const DataFrame twins[] = {tall, tall};
  EXPECT_ENGINE_ERROR(Duplicate, "unable to hstack, column with name \"a\" already exists",
                      frame_concat_horizontal(twins, true));
  EXPECT_ENGINE_ERROR(ComputeError, "cannot concat empty dataframes", frame_concat_horizontal({}, true));
  // A frame with no rows or columns in front adds nothing and does not pull the height down to 0.
  // It differs from the empty list above, which is an error.
  const DataFrame none_first[] = {DataFrame(), tall};
  ASSERT_OK_AND_ASSIGN(DataFrame took, frame_concat_horizontal(none_first, true));
  EXPECT_EQ(took.height(), 3u);
  EXPECT_EQ(took.width(), 1u);
}

}  // namespace
}  // namespace vexil
