/// Conversion of lowered ExprNode trees back into query-language Exprs.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

/// Rebuilds the Expr of the tree at `n`, one to one: nothing is simplified or resolved. Every
/// single input gets a new shared block; Series literals and callables stay shared. Survives any
/// depth; never fails.
Expr expr_node_to_expr(Node n, const NodeArena<ExprNode>& arena);
/// Converts each Node in order.
std::vector<Expr> expr_nodes_to_exprs(std::span<const Node> nodes, const NodeArena<ExprNode>& arena);
/// Converts a window's order key, keeping its sort options.
std::pair<ExprRef, SingleSortOptions> order_key_to_expr(
    const NodeArena<ExprNode>& arena, const std::pair<Node, SingleSortOptions>& key);

}  // namespace vexil::plan
