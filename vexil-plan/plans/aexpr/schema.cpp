/// Schemas of lowered expression lists: the output fields of ExprIRs collected by name.
#include "vexil-plan/plans/aexpr/schema.h"

#include "vexil-error/macros.h"
#include "vexil-plan/plans/aexpr/output_field.h"

namespace vexil::plan {

DataType materialize_unknown(const DataType& dtype) {
  Result<DataType> out = materialize_unknown_dtype(dtype, true);
  // With unknown types allowed the conversion cannot fail; keep the type as it is if it does.
  return out ? std::move(*out) : dtype;
}

Result<Schema> expr_irs_to_schema(std::span<const ExprIR> exprs, const Schema& schema,
                                  FieldContext ctx, const NodeArena<ExprNode>& arena) {
  Schema out(exprs.size());
  for (const ExprIR& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(Field f, e.field(schema, ctx, arena));
    out.insert(std::move(f.name), materialize_unknown(f.dtype));
  }
  return out;
}

}  // namespace vexil::plan
