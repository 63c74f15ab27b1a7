/// Expression services the lowering applies to each new expression: simplification, literal
/// conversion and the resolution context of a failed lowering.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

/// Returns a cheaper equivalent of the ExprNode at `node` (literal folding, aggregate and function
/// rewrites), or none. The rewrites come with the casts work: until then always none ("no change").
Result<std::optional<ExprNode>> simplify_expr(NodeArena<ExprNode>& arena, Node node);

/// Returns `lit` converted to `target` at plan time, or none when that cannot be done (the caller
/// keeps a run-time cast). The conversions come with the casts work: until then always none.
Result<std::optional<LitValue>> literal_cast(const LitValue& lit, const DataType& target, bool strict);

/// Returns the input types a function expects, for the type coercion of its inputs, or none when
/// nothing is to be done. The per-function rules come with the function layer: until then none.
Result<std::optional<std::vector<DataType>>> function_input_dtypes(std::span<const ExprIR> inputs,
                                                                   const NodeArena<ExprNode>& arena,
                                                                   const Schema& schema,
                                                                   const FunctionKind& function);

/// Returns the ExprNode at `node` with its output type against `schema` (plain context), or none
/// when the type cannot be worked out.
std::optional<std::pair<const ExprNode*, DataType>> expr_node_and_type(
    const NodeArena<ExprNode>& arena, Node node, const Schema& schema);

}  // namespace vexil::plan
