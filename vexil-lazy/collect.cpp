/// The in-memory collect of a LazyFrame.
#include "vexil-lazy/collect.h"

#include <utility>
#include <vector>

#include "vexil-error/macros.h"
#include "vexil-expr/planner/expr_planner.h"
#include "vexil-expr/state/run_state.h"
#include "vexil-mem-engine/planner/lp.h"
#include "vexil-plan/plans/optimizer/optimizer.h"

namespace vexil::lazy {

namespace {

/// Scan predicates for statistics checks come with the statistics checker; until then the hook
/// answers "cannot", which only forgoes skipping files by their statistics.
std::shared_ptr<const plan::IoPredicate> no_io_predicate(const plan::ExprIR&, plan::NodeArena<plan::ExprNode>&,
                                                         const Schema&) {
  return nullptr;
}

}  // namespace

Result<DataFrame> collect_lazy(LazyFrame frame) {
  const OptFlags flags = frame.flags();
  mem::ExecNodePtr root;
  {
    // The arenas live only until the ExecNode tree is built: the tree owns what it needs.
    Arenas arenas = frame.get_arenas();
    std::vector<plan::Node> scratch;
    VEXIL_ASSIGN_OR_RETURN(plan::Node top, plan::run_optimizer(std::move(frame).into_plan(), flags.bits,
                                                               arenas.first, arenas.second, scratch,
                                                               no_io_predicate));
    VEXIL_ENSURE(!flags.contains(OptFlags::kStreaming), InvalidOperation,
                 "not supported yet: streaming execution");
    VEXIL_ASSIGN_OR_RETURN(uint16_t depth, expr::read_max_expr_depth());
    VEXIL_ASSIGN_OR_RETURN(root, mem::build_exec_tree(top, arenas.first, arenas.second, mem::PlannerState{depth}));
  }
  expr::RunState state;
  Result<DataFrame> out = root->execute(state);
  root.reset();
  return out;
}

Result<DataFrame> LazyFrame::collect() && { return collect_lazy(std::move(*this)); }

}  // namespace vexil::lazy
