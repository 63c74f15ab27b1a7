/// Plan nodes the optimizer passes add over an existing node (projections and column additions).
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan::detail {

/// Returns the schema of `exprs` resolved against `input`'s output schema, each Field under its
/// ExprIR's output name; a later repeated name replaces the earlier entry in place.
Result<SchemaRef> exprs_schema(std::span<const ExprIR> exprs, const Schema& input,
                               const NodeArena<ExprNode>& expr_arena);

/// Adds Select(exprs) over `input` and returns its Node.
Result<Node> add_select(Node input, std::vector<ExprIR> exprs, ProjectionOptions options,
                        NodeArena<IR>& ir_arena, const NodeArena<ExprNode>& expr_arena);
/// Adds SimpleProjection(names) over `input` (non-empty `names`) and returns its Node. A repeated
/// name fails with Duplicate "found duplicate columns"; a name the input lacks with
/// SchemaFieldNotFound.
Result<Node> add_simple_projection(Node input, std::vector<NameStr> names, NodeArena<IR>& ir_arena,
                                   NodeArena<ExprNode>& expr_arena);
/// `add_simple_projection` of the names of Column ExprNodes.
Result<Node> add_column_projection(Node input, std::span<const Node> columns,
                                   NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);
/// Adds HStack(exprs) over `input` (schema: the input's, extended by the new fields) and returns
/// its Node.
Node add_with_columns(Node input, std::vector<ExprIR> exprs, ProjectionOptions options,
                      NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);

}  // namespace vexil::plan::detail
