/// Plan lowering: a QueryPlan tree becomes IR nodes and ExprNodes in the two arenas of a collect.
#pragma once

#include <cstdint>
#include <string_view>

#include "vexil-error/result.h"
#include "vexil-plan/dsl/plan.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/conversion/lowering_optimizer.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// What one lowering passes through its recursion; every field is exclusively borrowed.
struct LoweringContext {
  LoweringOptimizer& optimizer;
  NodeArena<ExprNode>& expr_arena;
  NodeArena<IR>& ir_arena;
  uint32_t& flags;
};

/// Lowers `plan` (consumed) bottom-up: inputs first, each node after its inputs, so every input
/// Node is smaller than its user's. Failures carry the Context labels of the failing steps
/// ("'filter'", "'select'", ...). Survives any plan depth.
Result<Node> lower_plan(QueryPlan plan, LoweringContext& ctx);

/// Lowers `plan` into the two arenas and returns the root Node: the entry the optimiser calls.
/// On failure after at least one plan node was added, the arenas are emptied (fresh versions) and
/// the error takes the innermost kind with the message "{innermost}\n\nResolved plan until
/// failure:\n\n\t---> FAILED HERE RESOLVING {label} <---\n{plan text of the last node}".
Result<Node> lower_query_plan(QueryPlan plan, NodeArena<ExprNode>& expr_arena,
                              NodeArena<IR>& ir_arena, uint32_t& flags);

class PlanFunction;
class QueryFunction;

/// Returns the PlanFunction of a Plan, RowIndex, Rename or Unnest query function checked against
/// the input `schema`: a strict rename checks its existing names (operation "rename"), an unnest
/// its selected names (operation "explode"). The other kinds are lowered into plain nodes and never
/// reach it (panic "impl error").
Result<PlanFunction> convert_query_function(const QueryFunction& function, const Schema& schema);

/// Adds `node` to the plan arena, runs the lowering-time rules on the expressions pushed before,
/// and wraps a rule failure in Context "'{op}' failed".
Result<Node> run_conversion(IR node, LoweringContext& ctx, std::string_view op);

}  // namespace vexil::plan
