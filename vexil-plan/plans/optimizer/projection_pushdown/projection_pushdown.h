/// Projection pushdown: carries the columns the plan needs from the root down to the scans, so that
/// readers read only those columns and nodes drop the work nobody uses.
#pragma once

#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/plans/optimizer/projection_state.h"

namespace vexil::plan {

/// Runs the pass on the root node value (taken out of its slot by the caller). Sets `count_only`
/// when it meets a Select of exactly one row count. Errors of rules below are returned unchanged.
Result<IR> optimize_projections(bool& count_only, IR root, NodeArena<IR>& ir_arena,
                                NodeArena<ExprNode>& expr_arena);

/// Rewrites one node value with `state`, choosing the rule by the node's kind. Survives any depth.
Result<IR> push_projections(bool& count_only, IR node, ProjectionState state,
                            NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);

/// Takes the node at `input` out of its slot, rewrites it with `state` and writes it back. On error
/// the slot keeps the Invalid placeholder.
Status push_projections_into_input(bool& count_only, Node input, ProjectionState state,
                                   NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);

/// Pushes the needed columns that `input`'s output schema has (all of them when, without
/// `adds_columns`, the list is as long as the schema) and returns the others.
Result<std::vector<Node>> push_projections_into_input_split(bool& count_only, Node input,
                                                            ProjectionState state,
                                                            bool adds_columns,
                                                            NodeArena<IR>& ir_arena,
                                                            NodeArena<ExprNode>& expr_arena);

/// Returns Select(exprs) over `input`, or the input's own node (taken out) for an empty list.
Result<IR> finish_with_select(Node input, std::vector<ExprIR> exprs, NodeArena<IR>& ir_arena,
                              NodeArena<ExprNode>& expr_arena);

/// Returns a SimpleProjection of `needed` over `node` (already in the arena), or the node itself
/// (taken out) when nothing is needed. A failing projection is a broken invariant.
IR finish_with_column_projection(std::span<const Node> needed, Node node, NodeArena<IR>& ir_arena,
                                 NodeArena<ExprNode>& expr_arena);

}  // namespace vexil::plan
