/// Lowering-time checks on user queries: filter predicates, with-columns names, group-by keys.
#pragma once

#include <span>
#include <tuple>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// Expands a filter predicate against the schema of the filter's input and checks that exactly one expression
/// results and that every column it reads exists (the schema's column-not-found error otherwise).
Result<Expr> expand_filter_predicate(Expr predicate, const Schema& input_schema);

/// Expands `exprs` against the input's schema (no keys) and lowers them to ExprIRs.
Result<std::vector<ExprIR>> expand_and_lower_exprs(const Schema& input_schema,
                                                   std::vector<Expr> exprs,
                                                   NodeArena<ExprNode>& expr_arena);

/// Resolves the columns of a with-columns step: the ExprIRs and the output schema (input columns
/// with new names appended, replaced ones retyped in place). Two outputs of one name fail.
Result<std::pair<std::vector<ExprIR>, SchemaRef>> resolve_with_columns(
    std::vector<Expr> exprs, const SchemaRef& input_schema, NodeArena<ExprNode>& expr_arena);

/// Resolves a group-by: key ExprIRs, aggregation ExprIRs and the output schema (keys first).
Result<std::tuple<std::vector<ExprIR>, std::vector<ExprIR>, SchemaRef>> resolve_group_by(
    const SchemaRef& input_schema, std::vector<Expr> keys, std::vector<Expr> aggs,
    NodeArena<ExprNode>& expr_arena);

/// Checks every column read by `exprs` exists in `schema` ("'group by' on column: ...").
Status validate_group_by_columns(std::span<const ExprIR> exprs,
                                 const NodeArena<ExprNode>& expr_arena, const Schema& schema);

/// Returns the IR of an empty frame: no columns, height 0, an empty schema.
IR empty_frame_scan();

}  // namespace vexil::plan
