/// Dropping sorts and order guarantees that no node above observes.
#pragma once

#include <vector>

#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// Walks the plan under `root` once, carrying whether the node visited next has its row order
/// observed: unobserved Sorts are cut out of the plan and unobserved Distinct and Union steps stop
/// keeping their order. `scratch` is the walk's stack (empty again at the end).
void prune_unobserved_order(Node root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                            std::vector<Node>& scratch);

}  // namespace vexil::plan
