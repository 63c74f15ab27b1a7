/// Executors that combine or reshape whole frames: union slices that stop early, horizontal
/// padding, slice and distinct, the cache's SET and HIT runs, and the external context.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/any_value.h"
#include "vexil-mem-engine/executors/concat.h"
#include "vexil-mem-engine/executors/rows.h"
#include "vexil-testing/scoped_env.h"
#include "vexil-testing/testing.h"

namespace vexil::mem {
namespace {

using Ints = std::vector<std::optional<int64_t>>;

// An empty list still gives a frame with one integer column and height 0, which the distinct case
// without rows needs.
DataFrame ints(std::string_view name, Ints values) {
  const size_t n = values.size();
  return DataFrame(
      n, {Column(wrap_column_as_series(Int64Column::from_options(NameStr(name), values)))});
}

// Counts up from the start value: range(10, 5) holds 10 to 14. The column is named a each time, so
// frames made here can be stacked by a union.
DataFrame range(int64_t from, int64_t n) {
  Ints v;
  for (int64_t i = 0; i < n; ++i) v.push_back(from + i);
  return ints("a", v);
}

// Turns one column back into a plain list for comparison. The null tag is tested before the value
// is extracted, so padding shows up as nullopt.
Ints values(const DataFrame& df, size_t col = 0) {
  Ints out;
  const Series& s = df.columns()[col].materialized_series();
  for (size_t i = 0; i < s.len(); ++i) {
    AnyValue v = s.get_value_unchecked(i);
    out.push_back(v.tag() == AvTag::Null ? std::nullopt : any_value_extract<int64_t>(v));
  }
  return out;
}

// Hands out a frame (or an error) and counts its runs.
class FrameNode final : public ExecNode {
 public:
  // The counter is shared with the test, which can still read it after the node has been moved
  // into an executor.
  FrameNode(DataFrame frame, std::shared_ptr<std::atomic<int>> runs, bool fail = false)
      : frame_(std::move(frame)), runs_(std::move(runs)), fail_(fail) {}
  Result<DataFrame> execute(expr::RunState&) override {
    // Counted before the failure check, so a failing run counts as a run too.
    ++*runs_;
    if (fail_) return EngineError::compute("input failed");
    return frame_;
  }
  std::string_view kind_name() const override { return "FrameNode"; }

 private:
  DataFrame frame_;
  std::shared_ptr<std::atomic<int>> runs_;
  bool fail_;
};

// Entry k of runs belongs to entry k of nodes. Tests move the nodes out and keep runs to see which
// inputs were executed.
struct Counted {
  std::vector<std::shared_ptr<std::atomic<int>>> runs;
  std::vector<ExecNodePtr> nodes;
  void add(DataFrame df, bool fail = false) {
    runs.push_back(std::make_shared<std::atomic<int>>(0));
    nodes.push_back(std::make_unique<FrameNode>(std::move(df), runs.back(), fail));
  }
};

// The inputs hold 0 to 9, 10 to 19 and 20 to 29. Slice (5, 10) is complete after the second input,
// so the third never runs, even with parallel set. Slice (12, 3) still runs the first input,
// though none of its rows are kept. An offset of -3 needs the full height, 30 - 3 = 27, so all
// three run.
TEST(FrameNodesTest, UnionSlicesStopOnceComplete) {
  struct Case {
    const char* label;
    std::optional<plan::SliceArgs> slice;
    bool parallel;
    Ints expected;
    std::vector<int> runs;
  };
  const std::vector<Case> cases = {
      {"(5, 10)", plan::SliceArgs{5, 10}, true, {5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, {1, 1, 0}},
      {"(12, 3)", plan::SliceArgs{12, 3}, true, {12, 13, 14}, {1, 1, 0}},
      {"from the end, parallel", plan::SliceArgs{-3, 2}, true, {27, 28}, {1, 1, 1}},
      // A slice from the end applies on the sequential path too.
      {"from the end, sequential", plan::SliceArgs{-3, 2}, false, {27, 28}, {1, 1, 1}},
      {"none", std::nullopt, false, {}, {1, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Counted in;
    for (int k = 0; k < 3; ++k) in.add(range(10 * k, 10));
    plan::UnionOptions options;
    options.slice = c.slice;
    options.parallel = c.parallel;
    UnionExecNode node(std::move(in.nodes), options);
    expr::RunState state;
    ASSERT_OK_AND_ASSIGN(DataFrame out, node.execute(state));
    // The case without a slice has no expected list, so only its height is compared.
    if (c.slice) {
      EXPECT_EQ(values(out), c.expected);
    } else {
      EXPECT_EQ(out.height(), 30u);
    }
    for (size_t k = 0; k < 3; ++k) EXPECT_EQ(in.runs[k]->load(), c.runs[k]) << k;
  }
}

// Offset 50 lies past the 20 rows. The result must still carry the column and its type, so that
// later steps find the schema they expect.
TEST(FrameNodesTest, EmptiedUnionKeepsItsColumnsAndRechunkMakesOneChunk) {
  Counted in;
  in.add(range(0, 10));
  in.add(range(10, 10));
  plan::UnionOptions options;
  options.slice = plan::SliceArgs{50, 3};
  UnionExecNode emptied(std::move(in.nodes), options);
  expr::RunState state;
  ASSERT_OK_AND_ASSIGN(DataFrame none, emptied.execute(state));
  EXPECT_EQ(none.height(), 0u);
  ASSERT_EQ(none.width(), 1u);
  EXPECT_EQ(none.columns()[0].dtype(), DataType::int64());

  // Two separate frames are stacked here; with the flag set, the column must end up in one chunk
  // with the rows in input order.
  Counted two;
  two.add(range(0, 2));
  two.add(range(2, 2));
  plan::UnionOptions rechunk;
  rechunk.rechunk = true;
  UnionExecNode stacked(std::move(two.nodes), rechunk);
  ASSERT_OK_AND_ASSIGN(DataFrame one, stacked.execute(state));
  EXPECT_EQ(one.columns()[0].materialized_series().n_chunks(), 1u);
  EXPECT_EQ(values(one), (Ints{0, 1, 2, 3}));
}

// The three-row frame is filled up with two nulls to match the five-row one. The parallel and
// sequential paths must give the same columns in the same order.
TEST(FrameNodesTest, HConcatPadsShorterFramesWithNulls) {
  for (bool parallel : {false, true}) {
    Counted in;
    in.add(range(0, 3));
    in.add(range(10, 5));
    HConcatExecNode node(std::move(in.nodes), plan::HConcatOptions{parallel});
    expr::RunState state;
    ASSERT_OK_AND_ASSIGN(DataFrame out, node.execute(state));
    EXPECT_EQ(out.height(), 5u);
    ASSERT_EQ(out.width(), 2u);
    EXPECT_EQ(values(out, 0), (Ints{0, 1, 2, std::nullopt, std::nullopt}));
    EXPECT_EQ(values(out, 1), (Ints{10, 11, 12, 13, 14}));
  }
}

TEST(FrameNodesTest, SliceAndDistinctEdges) {
  struct SliceCase {
    int64_t offset;
    uint32_t len;
    Ints expected;
  };
  // Offset -2 starts at row 8 of 10, so a length of 5 yields just 8 and 9. An offset past the end
  // gives no rows, and length 100 from row 3 is cut to seven.
  for (const SliceCase& c : std::vector<SliceCase>{
           {-2, 5, {8, 9}}, {20, 5, {}}, {3, 100, {3, 4, 5, 6, 7, 8, 9}}, {0, 0, {}}}) {
    SCOPED_TRACE(c.offset);
    Counted in;
    in.add(range(0, 10));
    SliceExecNode node(std::move(in.nodes[0]), c.offset, c.len);
    expr::RunState state;
    ASSERT_OK_AND_ASSIGN(DataFrame out, node.execute(state));
    EXPECT_EQ(values(out), c.expected);
    EXPECT_EQ(out.width(), 1u);
  }
  struct DistinctCase {
    const char* label;
    Ints input;
    plan::KeepRule keep;
    std::optional<plan::SliceArgs> slice;
    Ints expected;
  };
  // None drops each value that repeats, so both 1s go and 2, 3 remain. Last keeps the later 1,
  // which puts it after 2. In the slice case the distinct rows are 1, 2, 3, and offset 1 with
  // length 1 picks 2.
  const std::vector<DistinctCase> cases = {
      {"none keeps singles", {1, 2, 1, 3}, plan::KeepRule::None, std::nullopt, {2, 3}},
      {"last in order", {1, 2, 1}, plan::KeepRule::Last, std::nullopt, {2, 1}},
      {"first with a slice", {1, 2, 1, 3}, plan::KeepRule::First, plan::SliceArgs{1, 1}, {2}},
      {"no rows", {}, plan::KeepRule::First, plan::SliceArgs{1, 1}, {}},
  };
  for (const DistinctCase& c : cases) {
    SCOPED_TRACE(c.label);
    Counted in;
    in.add(ints("a", c.input));
    plan::DistinctOptionsIR options;
    // The expected lists are compared in order, so the row order has to be fixed.
    options.maintain_order = true;
    options.keep_strategy = c.keep;
    options.slice = c.slice;
    DistinctExecNode node(std::move(in.nodes[0]), options);
    expr::RunState state;
    ASSERT_OK_AND_ASSIGN(DataFrame out, node.execute(state));
    EXPECT_EQ(values(out), c.expected);
  }
}

// Three consumers share the id 255, printed as ff, and one run state. With a count of 1 the filled
// entry serves a single hit and is then removed, so the third consumer finds nothing and runs its
// own input.
TEST(FrameNodesTest, CacheSetsOnceHitsThenRefillsAfterRemoval) {
  test::ScopedEnv verbose("VEXIL_VERBOSE", "1");
  expr::RunState state;
  Counted in;
  for (int k = 0; k < 3; ++k) in.add(range(0, 3));
  std::vector<CacheExecNode> consumers;
  for (ExecNodePtr& n : in.nodes) consumers.emplace_back(std::move(n), 255, 1);
  // Capture starts before the first execute, since the SET and HIT lines are written while the
  // consumers run.
  testing::internal::CaptureStderr();
  std::vector<DataFrame> outs;
  for (CacheExecNode& c : consumers) {
    ASSERT_OK_AND_ASSIGN(DataFrame out, c.execute(state));
    outs.push_back(std::move(out));
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "CACHE SET: cache id: ff\nCACHE HIT: cache id: ff\nCACHE SET: cache id: ff\n");
  EXPECT_EQ(in.runs[0]->load(), 1);
  EXPECT_EQ(in.runs[1]->load(), 0);
  EXPECT_EQ(in.runs[2]->load(), 1);
  for (const DataFrame& df : outs) EXPECT_EQ(values(df), (Ints{0, 1, 2}));
}

// The two inputs hold different rows, so getting 5 and 6 proves that the second consumer ran its
// own input. A failed fill must leave no entry behind under the shared id, or later consumers
// could not recover.
TEST(FrameNodesTest, FailedCacheFillLetsTheNextConsumerRun) {
  expr::RunState state;
  Counted in;
  in.add(range(0, 3), /*fail=*/true);
  in.add(range(5, 2));
  CacheExecNode first(std::move(in.nodes[0]), 0, 4);
  CacheExecNode second(std::move(in.nodes[1]), 0, 4);
  EXPECT_ENGINE_ERROR(ComputeError, "input failed", first.execute(state));
  ASSERT_OK_AND_ASSIGN(DataFrame out, second.execute(state));
  EXPECT_EQ(values(out), (Ints{5, 6}));
  EXPECT_EQ(in.runs[1]->load(), 1);
}

// The first context succeeds and the second fails. The main input must then stay unrun, and the
// first context's frame must not be left in the state.
TEST(FrameNodesTest, ExternalContextRunsContextsFirstAndStopsAtAFailure) {
  Counted in;
  in.add(range(0, 2));
  in.add(range(7, 1));
  in.add(range(9, 1), /*fail=*/true);
  std::vector<ExecNodePtr> contexts;
  contexts.push_back(std::move(in.nodes[1]));
  contexts.push_back(std::move(in.nodes[2]));
  ExtContextExecNode node(std::move(in.nodes[0]), std::move(contexts));
  expr::RunState state;
  EXPECT_ENGINE_ERROR(ComputeError, "input failed", node.execute(state));
  EXPECT_EQ(in.runs[0]->load(), 0);
  EXPECT_TRUE(state.external_frames().empty());

  // The state is reused and still has no external frames, so the one found at the end comes from
  // this run. The output is the main input's frame; the context's frame is reachable only through
  // the state.
  Counted ok;
  ok.add(range(0, 2));
  ok.add(range(7, 1));
  std::vector<ExecNodePtr> one;
  one.push_back(std::move(ok.nodes[1]));
  ExtContextExecNode good(std::move(ok.nodes[0]), std::move(one));
  ASSERT_OK_AND_ASSIGN(DataFrame out, good.execute(state));
  EXPECT_EQ(values(out), (Ints{0, 1}));
  ASSERT_EQ(state.external_frames().size(), 1u);
}

}  // namespace
}  // namespace vexil::mem
