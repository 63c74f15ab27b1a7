/// Optimizer passes and rules whose bodies come with later work. Each is declared with its final
/// signature and answers "nothing to do", which keeps every plan correct (only unoptimised).
#pragma once

#include <optional>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/plans/optimizer/rule_stack.h"

namespace vexil::plan {

/// Answers a row count over scans without reading rows. Not built yet: no change.
Result<std::optional<IR>> count_star(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                                     Node root);
/// Merges stacked with-columns steps. Not built yet: no change.
void cluster_with_columns(Node root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);
/// Drops sorts and order guarantees nobody observes. Not built yet: no change.
void prune_unobserved_order(Node root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                            std::vector<Node>& scratch);

/// The state of slice pushdown over plans; afterwards the OptimizerRule of its expression half.
class SliceRule final : public OptimizerRule {
 public:
  SliceRule(bool streaming, bool new_streaming) : streaming_(streaming), new_streaming_(new_streaming) {}
  /// Moves slices down the plan under the root node value. Not built yet: the node unchanged.
  Result<IR> optimize(IR root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);

 private:
  [[maybe_unused]] bool streaming_;
  [[maybe_unused]] bool new_streaming_;
};

/// Delays rechunking after scans. Not built yet: never rewrites.
class DelayRechunkRule final : public OptimizerRule {};

}  // namespace vexil::plan
