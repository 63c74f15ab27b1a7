/// Schemas of lowered expression lists: the output fields of ExprIRs collected by name.
#pragma once

#include <span>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

/// Returns the Schema of the output fields of `exprs` (named by their output names, whose types
/// are cached in each ExprIR), inserted by name in order.
Result<Schema> expr_irs_to_schema(std::span<const ExprIR> exprs, const Schema& schema,
                                  FieldContext ctx, const NodeArena<ExprNode>& arena);

/// Returns `dtype` with Unknown number and text kinds made concrete (Unknown of kind Any stays).
DataType materialize_unknown(const DataType& dtype);

}  // namespace vexil::plan
