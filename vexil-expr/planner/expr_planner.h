/// The expression planner: lowered ExprNode trees in a NodeArena become trees of EvalExpr objects.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-expr/expressions/eval_expr.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::expr {

/// Where an expression is evaluated: per group (aggregations of a group-by, every part of a window) or on
/// whole frames.
enum class PlanContext : uint8_t { Aggregation = 0, Default = 1 };

/// The planner's per-run state, created by the caller and passed through the whole recursion.
struct ExprPlanState {
  /// The budget a reset restores (0: never warn).
  uint16_t depth_limit = 0;
  /// Nodes that may still be planned before the deep-expression warning.
  uint16_t depth_budget = 0;
  /// Local flags, cleared by `reset_local`.
  bool has_implode = false;
  bool has_window = false;
  bool has_literal = false;
  /// Lets the binary, ternary and apply kinds evaluate inputs in parallel.
  bool allow_threading = true;
  /// Some window node was planned in this run; read by the caller afterwards.
  bool has_windows = false;

  /// Builds a state with both budgets at `limit`.
  static ExprPlanState with_limit(uint16_t limit, bool allow_threading) {
    ExprPlanState s;
    s.depth_limit = s.depth_budget = limit;
    s.allow_threading = allow_threading;
    return s;
  }
  /// Restores the budget and clears the three local flags.
  void reset_local() {
    depth_budget = depth_limit;
    has_implode = has_window = has_literal = false;
  }
};

/// Returns VEXIL_MAX_EXPR_DEPTH (512 when unset or not valid text; values above 65535 give 0), or ComputeError
/// "could not parse 'max_expr_depth': {}".
Result<uint16_t> read_max_expr_depth();

/// Plans one expression; an Alias output name wraps the result in an AliasEval.
Result<EvalExprRef> build_eval_expr(const plan::ExprIR& expr, PlanContext context,
                                    const plan::NodeArena<plan::ExprNode>& arena, const SchemaRef& schema,
                                    ExprPlanState& state);
/// Plans each expression in order (each after `reset_local`); the first error is returned.
Result<std::vector<EvalExprRef>> build_eval_exprs(std::span<const plan::ExprIR> exprs, PlanContext context,
                                                  const plan::NodeArena<plan::ExprNode>& arena,
                                                  const SchemaRef& schema, ExprPlanState& state);
/// Plans the node `node` of `arena` (the recursive planner).
Result<EvalExprRef> plan_node(plan::Node node, PlanContext context, const plan::NodeArena<plan::ExprNode>& arena,
                              const SchemaRef& schema, ExprPlanState& state);

}  // namespace vexil::expr
