/// Expression lowering: query-language Expr trees become ExprNodes in the expression arena.
#pragma once

#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

/// The output name decided so far and the two alias switches of one expression lowering.
struct ExprLoweringState {
  /// Set at most once: the first naming event in lowering order wins.
  ExprOutputName output_name;
  /// An Alias adds no node; its name can only reach `output_name`.
  bool strip_aliases = false;
  /// With `strip_aliases`: a stripped Alias does not name the output either.
  bool ignore_alias_names = false;
};

/// Lowers `e` (consumed) into `arena` with the caller's state; returns the root Node. Multi-column
/// forms must have been expanded: they fail with InvalidOperation "'Expr: {}' not allowed in this
/// context/location". Survives any depth.
Result<Node> lower_expr(Expr e, NodeArena<ExprNode>& arena, ExprLoweringState& state);
/// As `lower_expr`, but a dynamic number literal at the top (or under a top Alias) becomes the
/// concrete literal of its value first.
Result<Node> lower_expr_materialized(Expr e, NodeArena<ExprNode>& arena, ExprLoweringState& state);
/// Lowers with aliases kept as nodes; materialises the top; the output name is discarded.
Result<Node> lower_expr_to_node(Expr e, NodeArena<ExprNode>& arena);
/// Lowers into an ExprIR whose name is the first naming event (an outer alias wins).
Result<ExprIR> lower_expr_to_expr_ir(Expr e, NodeArena<ExprNode>& arena);
/// Lowers into an ExprIR with aliases stripped and their names ignored; materialises the top.
Result<ExprIR> lower_expr_to_expr_ir_unaliased(Expr e, NodeArena<ExprNode>& arena);
/// Lowers each expression with `lower_expr_to_expr_ir`, in order; stops at the first failure.
Result<std::vector<ExprIR>> lower_expr_list(std::vector<Expr> exprs, NodeArena<ExprNode>& arena);
/// Lowers each expression with `lower_expr_to_expr_ir_unaliased`, in order.
Result<std::vector<ExprIR>> lower_expr_list_unaliased(std::vector<Expr> exprs,
                                                      NodeArena<ExprNode>& arena);
/// Lowers each expression with the caller's state (shared by all), in order.
Result<std::vector<Node>> lower_expr_nodes(std::vector<Expr> exprs, NodeArena<ExprNode>& arena,
                                           ExprLoweringState& state);
/// As `lower_expr_nodes`, each element materialised.
Result<std::vector<Node>> lower_expr_nodes_materialized(std::vector<Expr> exprs,
                                                        NodeArena<ExprNode>& arena,
                                                        ExprLoweringState& state);

}  // namespace vexil::plan
