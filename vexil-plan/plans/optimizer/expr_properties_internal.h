/// Tree properties of ExprNodes that the optimizer passes test (element-wise, single value).
#pragma once

#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/optimizer/expr_inputs.h"

namespace vexil::plan::detail {

/// Returns true when `e` works value by value (Alias, Column, BinaryOp, Cast, Ternary, scalar
/// Literals, element-wise functions that keep the length and yield no single value); then it has
/// pushed the node's inputs onto `stack`.
bool expr_node_is_elementwise(const ExprNode& e, NodeStack& stack);
/// Returns true when every node of the tree at `n` is element-wise.
bool expr_is_elementwise(Node n, const NodeArena<ExprNode>& arena);
/// Returns true when the tree at `n` yields one value (aggregations, Len, scalar literals, and
/// wrappers over them).
bool yields_single_value(Node n, const NodeArena<ExprNode>& arena);

}  // namespace vexil::plan::detail
