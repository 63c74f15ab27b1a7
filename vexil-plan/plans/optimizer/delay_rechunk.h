/// Letting a group-by on at most one key receive its scan's chunks as they come.
#pragma once

#include <absl/container/btree_set.h>

#include "vexil-plan/plans/optimizer/rule_stack.h"

namespace vexil::plan {

/// For each GroupBy with at most one key, clears the rechunk setting of the first Scan or Union
/// below it (the search ends at a Join). Handles each GroupBy once and never reports a
/// replacement, so it never causes another sweep.
class DelayRechunkRule final : public OptimizerRule {
 public:
  Result<std::optional<IR>> rewrite_plan(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                                         Node node) override;

 private:
  absl::btree_set<size_t> processed_;
};

}  // namespace vexil::plan
