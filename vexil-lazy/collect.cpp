/// The in-memory and the streaming collect of a LazyFrame.
#include "vexil-lazy/collect.h"

#include <string>
#include <utility>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-expr/planner/expr_planner.h"
#include "vexil-expr/state/run_state.h"
#include "vexil-lazy/physical_plan/streaming/convert_alp.h"
#include "vexil-mem-engine/planner/lp.h"
#include "vexil-plan/dsl/plan_builders.h"
#include "vexil-plan/plans/optimizer/optimizer.h"
#include "vexil-utils/interrupt.h"

namespace vexil::lazy {

namespace {

/// A scan predicate planned by the expression planner, judged against statistics by its checker.
class PlannedIoPredicate final : public plan::IoPredicate {
 public:
  explicit PlannedIoPredicate(expr::EvalExprRef expr) : expr_(std::move(expr)) {}
  const io::StatsChecker* as_stats_checker() const override { return expr_->as_stats_checker(); }

 private:
  expr::EvalExprRef expr_;
};

/// Plans a scan predicate for statistics checks (hive-partition skipping); a predicate the planner
/// refuses gives none, which only forgoes skipping files.
std::shared_ptr<const plan::IoPredicate> plan_io_predicate(const plan::ExprIR& predicate,
                                                           plan::NodeArena<plan::ExprNode>& arena,
                                                           const Schema& schema) {
  expr::ExprPlanState state;
  Result<expr::EvalExprRef> e = expr::build_eval_expr(predicate, expr::PlanContext::Default, arena,
                                                      std::make_shared<const Schema>(schema), state);
  if (!e.has_value() || *e == nullptr) return nullptr;
  return std::make_shared<const PlannedIoPredicate>(std::move(*e));
}

}  // namespace

Result<plan::Node> optimize(plan::QueryPlan plan, OptFlags flags, Arenas& arenas, std::vector<plan::Node>& scratch,
                            bool fmt) {
  VEXIL_ASSIGN_OR_RETURN(plan::Node top, plan::run_optimizer(std::move(plan), flags.bits, arenas.first, arenas.second,
                                                             scratch, plan_io_predicate));
  if (flags.contains(OptFlags::kStreaming)) {
    // The root's slot keeps its Node even when its content became a pipeline node.
    VEXIL_TRY(mark_streamable(top, arenas.first, arenas.second, scratch, fmt, true,
                              flags.contains(OptFlags::kRowEstimate)));
  }
  return top;
}

Result<DataFrame> collect_lazy(LazyFrame frame) {
  const OptFlags flags = frame.flags();
  mem::ExecNodePtr root;
  {
    // The arenas live only until the ExecNode tree is built: the tree owns what it needs.
    Arenas arenas = frame.get_arenas();
    std::vector<plan::Node> scratch;
    VEXIL_ASSIGN_OR_RETURN(plan::Node top, optimize(std::move(frame).into_plan(), flags, arenas, scratch, false));
    VEXIL_ASSIGN_OR_RETURN(uint16_t depth, expr::read_max_expr_depth());
    VEXIL_ASSIGN_OR_RETURN(root, mem::build_exec_tree(top, arenas.first, arenas.second, mem::PlannerState{depth}));
  }
  expr::RunState state;
  Result<DataFrame> out = root->execute(state);
  // A stop asked while the query ran may reach no check of its steps (it came during the last one,
  // or during one that makes none): its result is not reported as the query's.
  const bool stopped = out.has_value() && interrupt_requested();
  root.reset();
  if (stopped) return EngineError::compute("query interrupted");
  return out;
}

Result<DataFrame> LazyFrame::collect() && { return collect_lazy(std::move(*this)); }

Status sink(LazyFrame frame, plan::SinkTarget payload, std::string_view alternative) {
  const OptFlags flags = frame.flags().with(OptFlags::kStreaming);
  mem::ExecNodePtr root;
  bool streaming = false;
  {
    Arenas arenas = frame.get_arenas();
    std::vector<plan::Node> scratch;
    plan::QueryPlan with_sink = plan::plan_sink(std::move(frame).into_plan(), std::move(payload));
    VEXIL_ASSIGN_OR_RETURN(plan::Node top, optimize(std::move(with_sink), flags, arenas, scratch, false));
    // The conversion took the whole query when the root holds the pipeline node, not the Sink.
    streaming = arenas.first.get(top).kind() != plan::IRKind::Sink;
    VEXIL_ASSIGN_OR_RETURN(uint16_t depth, expr::read_max_expr_depth());
    VEXIL_ASSIGN_OR_RETURN(root, mem::build_exec_tree(top, arenas.first, arenas.second, mem::PlannerState{depth}));
  }
  if (!streaming) {
    root.reset();
    return EngineError::compute("cannot run the whole query in a streaming order; use `{}` instead", alternative);
  }
  expr::RunState state;
  VEXIL_ASSIGN_OR_RETURN(DataFrame unused, root->execute(state));
  return ok();
}

Status sink_parquet(LazyFrame frame, std::string_view path, io::ParquetWriteOptions options) {
  plan::SinkTarget payload{plan::SinkTarget::File{std::make_shared<const std::string>(path),
                                                  std::make_shared<const io::ParquetWriteOptions>(std::move(options)),
                                                  std::nullopt}};
  return sink(std::move(frame), std::move(payload), "collect().write_parquet()");
}

}  // namespace vexil::lazy
