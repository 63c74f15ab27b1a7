/// The OptimizerRule interface and the rule stack that applies local rewrite rules to a fixed point.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// A local rewrite rule. Each operation answers an error, none (nothing to do) or a complete new
/// node, which the rule stack writes into the visited slot; a rule never writes that slot itself.
/// Rules may keep state across calls (processed-node sets); a rule must eventually answer none for
/// a node it has already rewritten.
class OptimizerRule {
 public:
  virtual ~OptimizerRule() = default;
  /// Offers the plan node at `node`.
  virtual Result<std::optional<IR>> rewrite_plan(NodeArena<IR>& ir_arena,
                                                 NodeArena<ExprNode>& expr_arena, Node node);
  /// Offers the non-leaf ExprNode at `expr_node`, an expression of the plan node `plan_node`.
  virtual Result<std::optional<ExprNode>> rewrite_expr(NodeArena<ExprNode>& expr_arena,
                                                       Node expr_node, NodeArena<IR>& ir_arena,
                                                       Node plan_node);
};

/// The ordered rules of one optimizer run; rules are tried in this order at every node.
using RuleList = std::vector<std::unique_ptr<OptimizerRule>>;

/// Sweeps the plan under `root` (plan nodes last input first, each node's expressions first to last
/// and top-down), offering every plan node and every non-leaf ExprNode to each rule until it answers
/// none, and repeats sweeps until one changes nothing. Returns `root`, or the first rule error
/// (replacements made before it stay). Debug builds panic when the rules never settle.
Result<Node> rule_stack_optimize(RuleList& rules, NodeArena<ExprNode>& expr_arena,
                                 NodeArena<IR>& ir_arena, Node root);

}  // namespace vexil::plan
