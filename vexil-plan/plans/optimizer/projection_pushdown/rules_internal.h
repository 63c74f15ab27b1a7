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

/// The panic text of a projection the pass adds over a node that must have the needed columns.
inline constexpr const char* kUnwrapErr = "called `Result::unwrap()` on an `Err` value";

}  // namespace vexil::plan::detail
