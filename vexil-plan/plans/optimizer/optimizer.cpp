/// The optimizer driver.
#include "vexil-plan/plans/optimizer/optimizer.h"

#include "vexil-error/macros.h"
#include "vexil-plan/plans/conversion/lower_plan.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-plan/plans/optimizer/collapse_joins.h"
#include "vexil-plan/plans/optimizer/cluster_with_columns.h"
#include "vexil-plan/plans/optimizer/count_star.h"
#include "vexil-plan/plans/optimizer/delay_rechunk.h"
#include "vexil-plan/plans/optimizer/order_observation.h"
#include "vexil-plan/plans/optimizer/slice_pushdown.h"
#include "vexil-plan/plans/optimizer/projection_pushdown/projection_pushdown.h"
#include "vexil-plan/plans/optimizer/rules/fold_projections.h"
#include "vexil-plan/plans/optimizer/rules/simplify_boolean.h"
#include "vexil-plan/plans/optimizer/rules/union_flattening.h"
#include "vexil-utils/env_switches.h"

namespace vexil::plan {
namespace {

using F = OptimizationFlags;

bool has(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// Runs a pass that works on a node value: the root is taken out of its slot (leaving the Invalid
// placeholder on error) and the result written back into the same slot.
template <class Pass>
Status run_on_root(Node root, NodeArena<IR>& ir_arena, Pass&& pass) {
  IR node = ir_arena.take(root);
  // While the pass runs, the root slot holds only the placeholder. The pass must therefore work on
  // the value it is given and not read the root through the arena.
  VEXIL_ASSIGN_OR_RETURN(IR out, pass(std::move(node)));
  ir_arena.replace(root, std::move(out));
  return {};
}

}  // namespace

// Visits the nodes reachable from `root` with a stack. The flags are only ever set, so the order
// of the visit doesn't matter.
PlanCensus take_plan_census(Node root, const NodeArena<IR>& ir_arena) {
  PlanCensus c;
  std::vector<Node> stack{root};
  while (!stack.empty()) {
    const IR& node = ir_arena.get(stack.back());
    stack.pop_back();
    copy_inputs(node, stack);
    switch (node.kind()) {
      case IRKind::Sort:
        c.has_sort = true;
        break;
      case IRKind::GroupBy:
        c.has_group_by = true;
        break;
      case IRKind::Distinct:
        c.has_distinct = true;
        break;
      case IRKind::Filter: {
        // Looks only at the direct input of the Filter. For a run of filters over a cross join,
        // the lowest one sets the flag, which is enough to start the collapse pass for the plan.
        const auto* j = ir_arena.get(node.get_if<ir::Filter>()->input).get_if<ir::Join>();
        if (j != nullptr && j->options->args.how == ops::JoinKind::Cross) c.has_filter_over_cross_join = true;
        break;
      }
      default:
        break;
    }
  }
  return c;
}

// Has a side effect besides building the list: with slice pushdown on, the plan under `root` is
// rewritten here, before any rule runs. An error from that pass means no list is returned.
Result<RuleList> build_rule_list(uint32_t flags, Node root, NodeArena<IR>& ir_arena,
                                 NodeArena<ExprNode>& expr_arena) {
  RuleList rules;
  rules.reserve(8);
  if (has(flags, F::kProjectionFolding)) {
    rules.push_back(std::make_unique<FoldProjectionsRule>(has(flags, F::kEager)));
  }
  if (!has(flags, F::kEager)) rules.push_back(std::make_unique<DelayRechunkRule>());
  if (has(flags, F::kSlicePushdown)) {
    auto slice = std::make_unique<SliceRule>(has(flags, F::kStreaming), has(flags, F::kNewStreaming));
    VEXIL_TRY(run_on_root(root, ir_arena, [&](IR n) {
      return slice->optimize(std::move(n), ir_arena, expr_arena);
    }));
    // The object that ran the plan pass also becomes the rule, so any state it gathered stays
    // available to the rule stack.
    rules.push_back(std::move(slice));
  }
  if (has(flags, F::kSimplifyExpr)) rules.push_back(std::make_unique<SimplifyBooleanRule>());
  if (!has(flags, F::kEager)) rules.push_back(std::make_unique<UnionFlatteningRule>());
  return rules;
}

Result<Node> run_optimizer(QueryPlan plan, uint32_t flags, NodeArena<IR>& ir_arena,
                           NodeArena<ExprNode>& expr_arena, std::vector<Node>& scratch,
                           IoPredicateHook io_predicate_hook) {
  VEXIL_ASSIGN_OR_RETURN(const Node root,
                         lower_query_plan(std::move(plan), expr_arena, ir_arena, flags));

  PlanCensus census;
  // Compares two bits at once: projection pushdown must be set and eager clear. For kDefault,
  // 0x3E3FD & 0x1001 is 0x1, so the census is taken; with kEager added the result is 0x1001 and it
  // is not. Without a census its fields stay false, which also turns off order pruning and join
  // collapsing below, whatever their own flags say.
  if ((flags & (F::kProjectionPushdown | F::kEager)) == F::kProjectionPushdown) {
    census = take_plan_census(root, ir_arena);
  }
  if (has(flags, F::kCheckOrderObserve) &&
      (census.has_sort || census.has_group_by || census.has_distinct)) {
    scratch.clear();
    prune_unobserved_order(root, ir_arena, expr_arena, scratch);
  }
  if (has(flags, F::kProjectionPushdown)) {
    bool count_only = false;
    VEXIL_TRY(run_on_root(root, ir_arena, [&](IR n) {
      return optimize_projections(count_only, std::move(n), ir_arena, expr_arena);
    }));
    // Runs after the root is back in its slot, because `count_star` reads the plan through the
    // arena. It writes its result there too, so the returned copy is dropped and only an error
    // matters.
    if (count_only) VEXIL_TRY(count_star(ir_arena, expr_arena, root));
  }
  if (has(flags, F::kPredicatePushdown)) {
    PredicatePass pass{std::move(io_predicate_hook), {}, is_verbose_enabled(), true};
    VEXIL_TRY(run_on_root(root, ir_arena, [&](IR n) {
      return run_predicate_pushdown(pass, std::move(n), ir_arena, expr_arena);
    }));
  }
  if (has(flags, F::kClusterWithColumns)) cluster_with_columns(root, ir_arena, expr_arena);
  // The census describes the plan as lowered, before the pushdown passes above changed it.
  if (has(flags, F::kCollapseJoins) && census.has_filter_over_cross_join) {
    collapse_joins(root, ir_arena, expr_arena);
  }
  // Comes after the other passes because building the list runs slice pushdown, which then sees
  // the plan they have left.
  VEXIL_ASSIGN_OR_RETURN(RuleList rules, build_rule_list(flags, root, ir_arena, expr_arena));
  return rule_stack_optimize(rules, expr_arena, ir_arena, root);
}

}  // namespace vexil::plan
