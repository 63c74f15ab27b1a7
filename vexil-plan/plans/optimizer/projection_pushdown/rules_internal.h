/// The per-kind rules of projection pushdown, called by its dispatcher.
#pragma once

#include "vexil-plan/plans/optimizer/projection_pushdown/projection_pushdown.h"

namespace vexil::plan::detail {

Result<IR> push_projections_through_scan(bool count_only, ir::Scan scan, ProjectionState state,
                                         NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);
Result<IR> push_projections_through_df_scan(ir::DataFrameScan scan, ProjectionState state,
                                            const NodeArena<ExprNode>& expr_arena);
/// Select (`column_projection` false) and SimpleProjection (true, `exprs` one Column per column).
Result<IR> push_projections_through_select(bool& count_only, Node input, std::vector<ExprIR> exprs,
                                           ProjectionState state, bool column_projection,
                                           NodeArena<IR>& ir_arena,
                                           NodeArena<ExprNode>& expr_arena);
Result<IR> push_projections_through_with_columns(bool& count_only, Node input,
                                                 std::vector<ExprIR> exprs,
                                                 ProjectionOptions options, ProjectionState state,
                                                 NodeArena<IR>& ir_arena,
                                                 NodeArena<ExprNode>& expr_arena);

/// The needed set stops at `node`: its inputs are optimised as if every column were needed, and
/// a SimpleProjection of the needed columns goes above it.
Result<IR> restart_projections_below(bool& count_only, IR node, const ProjectionState& state,
                                     NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);
/// Rewrites the needed columns above a rename (existing[i] -> new_names[i]) to the names below it.
void rename_needed_columns(std::vector<Node>& needed_columns, NameSet& needed_names,
                           NodeArena<ExprNode>& expr_arena, std::span<const NameStr> existing,
                           std::span<const NameStr> new_names, bool swaps_names);
Result<IR> push_projections_through_map_function(bool& count_only, ir::MapFunction m,
                                                 ProjectionState state, NodeArena<IR>& ir_arena,
                                                 NodeArena<ExprNode>& expr_arena);

/// The panic text of a projection the pass adds over a node that must have the needed columns.
inline constexpr const char* kUnwrapErr = "called `Result::unwrap()` on an `Err` value";

}  // namespace vexil::plan::detail
