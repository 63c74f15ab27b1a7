/// The optimizer driver: lowers a QueryPlan and runs the flag-selected passes and the rule stack.
#pragma once

#include <cstdint>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-plan/plans/optimizer/optimization_flags.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_pushdown.h"
#include "vexil-plan/plans/optimizer/rule_stack.h"

namespace vexil::plan {

/// What one walk of the lowered plan saw (all false when the census is not taken).
struct PlanCensus {
  bool has_sort = false;
  bool has_group_by = false;
  bool has_distinct = false;
  bool has_filter_over_cross_join = false;
};

/// Lowers `plan` into the two arenas, optimises it in place and returns the root Node (always the
/// Node the lowering returned; every pass that replaces the top writes into that slot). The first
/// error of any step is returned unchanged and no later step runs; the plan in the arenas is then
/// unusable. `flags` is a copy; `scratch` is the order-observation stack, left empty.
/// Single-threaded: the call holds the arenas exclusively.
Result<Node> run_optimizer(QueryPlan plan, uint32_t flags, NodeArena<IR>& ir_arena,
                           NodeArena<ExprNode>& expr_arena, std::vector<Node>& scratch,
                           IoPredicateHook io_predicate_hook);

/// Walks the plan under `root` once and records the node kinds the later passes look for.
PlanCensus take_plan_census(Node root, const NodeArena<IR>& ir_arena);

/// Builds the rule list the flags select, in the driver's order, after running the slice pushdown
/// plan pass on the root when bit 7 is set.
Result<RuleList> build_rule_list(uint32_t flags, Node root, NodeArena<IR>& ir_arena,
                                 NodeArena<ExprNode>& expr_arena);

}  // namespace vexil::plan
