/// Schemas of query-language expression lists: each expression is lowered into a scratch arena and
/// its output field resolved.
#pragma once

#include <span>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"

namespace vexil::plan {

/// Returns the Schema of the output fields of `exprs` against `schema`: each expression is lowered
/// into a private scratch arena and resolved in `ctx`; unknown literal types are made concrete
/// where possible; a repeated name keeps its first position and takes the later type. Returns the
/// first lowering or resolution error.
Result<Schema> expressions_to_schema(std::span<const Expr> exprs, const Schema& schema,
                                     FieldContext ctx);

/// Returns the Field of an expression not yet in any plan, resolved in a scratch arena.
Result<Field> expr_to_field(const Expr& e, const Schema& schema, FieldContext ctx);

}  // namespace vexil::plan
