/// Union flattening: a Union whose inputs are Unions becomes one Union over their inputs.
#pragma once

#include "vexil-plan/plans/optimizer/rule_stack.h"

namespace vexil::plan {

/// A stateless OptimizerRule (plan nodes only); one application splices one level.
class UnionFlatteningRule final : public OptimizerRule {
 public:
  Result<std::optional<IR>> rewrite_plan(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                                         Node node) override;
};

}  // namespace vexil::plan
