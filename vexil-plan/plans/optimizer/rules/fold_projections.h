/// Projection and cache folding: plain-column Selects become SimpleProjections, stacked
/// projections and caches collapse, and projections that change nothing disappear.
#pragma once

#include <set>

#include "vexil-plan/plans/optimizer/rule_stack.h"

namespace vexil::plan {

/// An OptimizerRule (plan nodes only). Never fails: a projection that cannot be built means no
/// rewrite.
class FoldProjectionsRule final : public OptimizerRule {
 public:
  /// With `select_only`, only the Select conversion runs.
  explicit FoldProjectionsRule(bool select_only) : select_only_(select_only) {}

  Result<std::optional<IR>> rewrite_plan(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                                         Node node) override;

 private:
  std::optional<IR> fold_select(const ir::Select& s, NodeArena<IR>& ir, NodeArena<ExprNode>& ex,
                                Node node);
  std::optional<IR> fold_simple_projection(const ir::SimpleProjection& p, NodeArena<IR>& ir,
                                           Node node);

  /// Nodes examined and found not rewritable; never examined again.
  std::set<Node> settled_;
  bool select_only_;
};

/// Returns true at the first position where the two schemas' names differ (lengths or bytes),
/// comparing pairs until either ends.
bool names_differ(const Schema& a, const Schema& b);

}  // namespace vexil::plan
