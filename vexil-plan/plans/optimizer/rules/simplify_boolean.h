/// The Boolean and negation simplification of expressions.
#pragma once

#include "vexil-plan/plans/optimizer/rule_stack.h"

namespace vexil::plan {

/// A stateless expression rule: drops Boolean literals that cannot change a bitwise "&" or "|" (a
/// leading one only inside a filter, where the predicate's output name does not matter), folds such
/// an operation when both operands are literals, and folds the negation of a signed integer or
/// float literal (wrapping; the float's sign bit flipped, so 0.0 gives -0.0). Logical and/or and
/// every other node stay as they are.
class SimplifyBooleanRule final : public OptimizerRule {
 public:
  Result<std::optional<ExprNode>> rewrite_expr(NodeArena<ExprNode>& expr_arena, Node expr_node,
                                               NodeArena<IR>& ir_arena, Node plan_node) override;
};

}  // namespace vexil::plan
