/// Output Fields of function expressions, and the cast of a function input to the type the function
/// needs during type coercion.
#pragma once

#include <span>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/function_kind.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::plan {

struct ExprNode;

/// Returns the output Field of `kind` applied to inputs of `fields` (named by the inputs' output
/// names), looking at the types only; `schema` and `context` are not read. Named after the first
/// input unless the kind says otherwise. Every kind but the datetime kind needs one Field, Pow two
/// (a broken invariant otherwise). Errors: the supertype error of `supertype_or_error`, the `not`
/// type error (InvalidOperation) and the three temporal input errors (ComputeError).
Result<Field> function_kind_output_field(const FunctionKind& kind, const Schema& schema,
                                         FieldContext context, std::span<const Field> fields);

/// The supertype of `types` folded left to right, then made concrete: a String result over a
/// Categorical first type is that Categorical's order without a map; an Unknown becomes its
/// concrete type (Int literals by size: Int32, Int64, UInt64, else Null; Any stays).
Result<DataType> function_supertype(std::span<const DataType> types);

/// Points `input` at an expression of type `to` (its type now `from`): nothing when equal;
/// InvalidOperation "casting from {} to {} not supported" when the cast is known impossible; a
/// Literal cast at plan time when that works (its error returned); otherwise a strict Cast node.
/// The input's cached type becomes `to` when a node is added.
Status coerce_input_to_type(NodeArena<ExprNode>& arena, ExprIR& input, const DataType& from,
                            const DataType& to);

}  // namespace vexil::plan
