/// Output Fields of function expressions.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/function_kind.h"

namespace vexil::plan {

/// Where an output Field is asked for (defined with the lowered expressions).
enum class FieldContext : uint8_t;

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

}  // namespace vexil::plan
