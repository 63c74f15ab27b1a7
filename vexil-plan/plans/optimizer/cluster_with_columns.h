/// Clustering of stacked with-columns steps.
#pragma once

#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// Moves the expressions of every HStack over an HStack that read nothing the lower node computes
/// (and whose move changes nothing another upper expression reads) into the lower node; when all
/// move, the two become one, so a chain of independent steps collapses into one node. Keeps the
/// upper node's column order (a SimpleProjection restores it where moving changed it).
void cluster_with_columns(Node root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);

}  // namespace vexil::plan
