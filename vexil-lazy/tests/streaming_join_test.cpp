/// Streaming joins: which input of a join builds and which joins stay in memory, read off the
/// pipeline trees of the streaming walk.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/frame.h"
#include "vexil-lazy/collect.h"
#include "vexil-lazy/frame.h"
#include "vexil-lazy/physical_plan/streaming/convert_alp.h"
#include "vexil-pipe/pipeline/convert/convert.h"
#include "vexil-pipe/pipeline/convert/tree.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/optimizer/optimizer.h"
#include "vexil-testing/testing.h"

namespace vexil::lazy {
namespace {

namespace p = plan;
using ops::JoinKind;
using Kind = pipe::PipelineNode::Kind;

// Columns "id" (0..n-1) and "v" (10 * id); the height names the frame in tree texts.
DataFrame ids(size_t n, const char* value = "v") {
  std::vector<std::optional<int64_t>> id(n), v(n);
  for (size_t i = 0; i < n; ++i) {
    id[i] = static_cast<int64_t>(i);
    v[i] = static_cast<int64_t>(10 * i);
  }
  return DataFrame(n, {Column(wrap_column_as_series(Int64Column::from_options("id", id))),
                       Column(wrap_column_as_series(Int64Column::from_options(NameStr(value), v)))});
}

LazyFrame frame(size_t n, const char* value = "v") { return LazyFrame::from_frame(ids(n, value)); }

// A filter keeps the frame's estimate but drops its exact count.
LazyFrame filtered(size_t n) {
  return frame(n).filter(p::gt_eq(p::col("id"), p::lit(p::LitValue{p::litv::Int64{0}})));
}

p::JoinOptions join_of(JoinKind how) {
  p::JoinOptions o;
  o.args.how = how;
  return o;
}

LazyFrame join(LazyFrame left, LazyFrame right, p::JoinOptions o) {
  return std::move(left).join(std::move(right), {p::col("id")}, {p::col("id")}, std::move(o));
}

// The trees of the streaming walk over the optimised plan: per tree "[...]", per branch its
// sources ("df<height>") and its sink and probe steps by node kind, deepest step last.
std::string tree_text(LazyFrame lf, bool row_estimate = true) {
  const OptFlags flags = lf.flags().with(OptFlags::kStreaming);
  Arenas arenas = lf.get_arenas();
  std::vector<p::Node> scratch;
  Result<p::Node> top =
      p::run_optimizer(std::move(lf).into_plan(), flags.bits, arenas.first, arenas.second, scratch,
                       [](const p::ExprIR&, p::NodeArena<p::ExprNode>&, const Schema&)
                           -> std::shared_ptr<const p::IoPredicate> { return nullptr; });
  if (!top) return top.error().display();
  Result<std::optional<std::vector<pipe::PipelineTree>>> trees =
      collect_pipeline_trees(*top, arenas.first, arenas.second, scratch, true, row_estimate);
  if (!trees) return trees.error().display();
  std::string out;
  for (const pipe::PipelineTree& tree : **trees) {
    if (tree.empty()) continue;
    out += pipe::is_valid_tree(tree) ? "[" : "invalid[";
    for (size_t b = 0; b < tree.size(); ++b) {
      if (b > 0) out += " | ";
      for (p::Node s : tree[b].sources) {
        const auto* df = arenas.first.get(s).get_if<p::ir::DataFrameScan>();
        out += df ? "df" + std::to_string(df->df->height()) : std::string(pipe::ir_kind_name(arenas.first.get(s).kind()));
      }
      out += ":";
      for (const pipe::PipelineNode& step : tree[b].operators_sinks) {
        if (step.kind == Kind::Operator) continue;
        out += step.kind == Kind::JoinProbe ? " probe " : " sink ";
        out += pipe::ir_kind_name(arenas.first.get(step.node).kind());
      }
    }
    out += "]";
  }
  return out;
}

TEST(StreamingJoinPlanTest, TheSmallerInputBuilds) {
  struct Case {
    const char* label;
    std::function<LazyFrame()> query;
    bool row_estimate;
    const char* trees;
  };
  const std::vector<Case> cases = {
      {"inner, left smaller", [] { return join(frame(10), frame(1000), join_of(JoinKind::Inner)); }, true,
       "[df1000: sink Sink probe Join | df10: sink Join]"},
      {"inner, right smaller", [] { return join(frame(1000), frame(10), join_of(JoinKind::Inner)); }, true,
       "[df1000: sink Sink probe Join | df10: sink Join]"},
      {"inner, a tie builds the left", [] { return join(frame(100, "a"), frame(100, "b"), join_of(JoinKind::Inner)); },
       true, "[df100: sink Sink probe Join | df100: sink Join]"},
      {"full, right smaller", [] { return join(frame(1000), frame(10), join_of(JoinKind::Full)); }, true,
       "[df1000: sink Sink probe Join | df10: sink Join]"},
      {"left always builds the right", [] { return join(frame(10), frame(1000), join_of(JoinKind::Left)); }, true,
       "[df10: sink Sink probe Join | df1000: sink Join]"},
      // Without an exact count on one side the estimates decide.
      {"estimates, left smaller", [] { return join(filtered(100), frame(1000), join_of(JoinKind::Inner)); }, true,
       "[df1000: sink Sink probe Join | df100: sink Join]"},
      {"estimates, right smaller", [] { return join(frame(10), filtered(1000), join_of(JoinKind::Inner)); }, true,
       "[df1000: sink Sink probe Join | df10: sink Join]"},
      // Without row estimates both sides look alike: the left builds.
      {"no estimates", [] { return join(frame(1000), frame(10), join_of(JoinKind::Inner)); }, false,
       "[df10: sink Sink probe Join | df1000: sink Join]"},
      // A join over a join: the inner join's build and probe feed the outer build sink.
      {"join of a join",
       [] { return join(join(frame(5), frame(50, "w"), join_of(JoinKind::Inner)), frame(500, "x"), join_of(JoinKind::Inner)); },
       true, "[df500: sink Sink probe Join | df50: sink Join probe Join | df5: sink Join]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree_text(c.query(), c.row_estimate), c.trees) << c.label;
  }
}

// Joins the probes cannot answer as the in-memory join does run in memory; their inputs start trees
// of their own, whose memory sinks hand frames to the in-memory join.
TEST(StreamingJoinPlanTest, JoinsTheProbesCannotAnswerRunInMemory) {
  auto with = [](JoinKind how, const std::function<void(p::JoinOptions&)>& edit) {
    p::JoinOptions o = join_of(how);
    edit(o);
    return o;
  };
  auto none = [](p::JoinOptions&) {};
  const std::vector<std::pair<const char*, p::JoinOptions>> cases = {
      {"right", with(JoinKind::Right, none)},
      {"1:1", with(JoinKind::Inner, [](p::JoinOptions& o) { o.args.validation = ops::JoinValidation::UniqueToUnique; })},
      {"m:1", with(JoinKind::Left, [](p::JoinOptions& o) { o.args.validation = ops::JoinValidation::AnyToUnique; })},
      {"inner keeping both keys", with(JoinKind::Inner, [](p::JoinOptions& o) { o.args.coalesce = ops::KeyMergeRule::KeepColumns; })},
      {"sliced", with(JoinKind::Inner, [](p::JoinOptions& o) { o.args.slice = std::make_pair(int64_t{1}, uint64_t{5}); })},
      {"left order kept", with(JoinKind::Left, [](p::JoinOptions& o) { o.args.maintain_order = ops::JoinOrder::Left; })},
  };
  for (const auto& [label, options] : cases) {
    EXPECT_EQ(tree_text(join(frame(10), frame(1000), options)), "[df1000: sink Sink][df10: sink Sink]") << label;
  }
  // A key that is not computed row by row.
  LazyFrame summed = frame(10).join(frame(1000), {p::sum(p::col("id"))}, {p::col("id")}, join_of(JoinKind::Inner));
  EXPECT_EQ(tree_text(std::move(summed)), "[df1000: sink Sink][df10: sink Sink]");
  LazyFrame cross = frame(10).join(frame(1000), {}, {}, join_of(JoinKind::Cross));
  EXPECT_EQ(tree_text(std::move(cross)), "[df1000: sink Sink][df10: sink Sink]");
}

TEST(StreamingJoinPlanTest, BuildSideFromCountsThenEstimates) {
  struct Case {
    JoinKind how;
    p::RowCountEstimate left, right;
    bool builds_right;
  };
  const std::vector<Case> cases = {
      {JoinKind::Inner, {10, 10}, {5, 5}, true},
      {JoinKind::Inner, {5, 5}, {10, 10}, false},
      {JoinKind::Inner, {7, 7}, {7, 7}, false},
      // Exact counts decide even when the estimates say otherwise.
      {JoinKind::Inner, {10, 1}, {5, 100}, true},
      {JoinKind::Full, {5, 100}, {10, 1}, false},
      // One count missing: the estimates decide.
      {JoinKind::Inner, {std::nullopt, 100}, {10, 10}, true},
      {JoinKind::Full, {10, 10}, {std::nullopt, 100}, false},
      {JoinKind::Inner, {std::nullopt, 9}, {std::nullopt, 9}, false},
      {JoinKind::Left, {1, 1}, {100, 100}, true},
  };
  for (const Case& c : cases) {
    auto options = std::make_shared<p::JoinOptions>(join_of(c.how));
    options->rows_left = c.left;
    options->rows_right = c.right;
    p::ir::Join j;
    j.options = options;
    EXPECT_EQ(pipe::join_builds_right(j), c.builds_right)
        << ops::join_kind_text(c.how) << " " << c.left.second << " " << c.right.second;
  }
}

}  // namespace
}  // namespace vexil::lazy
