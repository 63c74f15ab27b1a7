/// Slice pushdown: row limits move from where a query states them toward the sources, over plans
/// and inside expressions.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/optimizer/rule_stack.h"

namespace vexil::plan {

/// A row limit some node above handed down: skip `offset` rows (negative counts from the end) and
/// keep at most `len`.
struct PendingSlice {
  int64_t offset;
  uint32_t len;
};

/// The state of slice pushdown over plans, then the rule moving expression slices below
/// element-wise operations.
class SliceRule final : public OptimizerRule {
 public:
  /// `streaming` keeps slices out of joins and above unions; `second_streaming` lets a CSV scan
  /// take a slice whole.
  SliceRule(bool streaming, bool second_streaming)
      : streaming_(streaming), second_streaming_(second_streaming) {}

  /// Moves slices down the plan under the root node value (taken out of its slot by the caller).
  Result<IR> optimize(IR root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);
  /// Optimises one node value under `pending`; the result replaces the node. Survives any depth.
  Result<IR> slice_pushdown(IR node, std::optional<PendingSlice> pending, NodeArena<IR>& ir_arena,
                            NodeArena<ExprNode>& expr_arena);

  /// Replaces a Slice over an alias, cast, binary operation, when/then/otherwise or element-wise
  /// function by the operation over sliced inputs; none otherwise.
  Result<std::optional<ExprNode>> rewrite_expr(NodeArena<ExprNode>& expr_arena, Node expr_node,
                                               NodeArena<IR>& ir_arena, Node plan_node) override;

 private:
  NodeStack scratch_;
  bool streaming_;
  bool second_streaming_;
};

}  // namespace vexil::plan
