/// ExprIR naming and the once-resolved output type.
#include "vexil-plan/plans/aexpr/expr_ir.h"

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

// Gives an expression its output name and its lazily resolved type: field joins the name with
// dtype, which resolves the root node once through expr_node_field and stores the answer in a
// cell.
const NameStr& ExprIR::output_name() const {
  if (output_name_.kind == ExprOutputName::Kind::None) panic("no output name set");
  return output_name_.name;
}

ExprIR&& ExprIR::with_dtype(DataType dtype) && {
  if (output_dtype_.get() == nullptr) output_dtype_.set(std::move(dtype));
  return std::move(*this);
}

Result<DataType> ExprIR::dtype(const Schema& schema, FieldContext ctx,
                               const NodeArena<ExprNode>& arena) const {
  // A filled cell wins over the arguments: a later call with another schema or context gets the
  // first type until the cell is reset.
  if (const DataType* t = output_dtype_.get()) return *t;
  VEXIL_ASSIGN_OR_RETURN(Field f, expr_node_field(node_, schema, ctx, arena));
  return output_dtype_.set(std::move(f.dtype));
}

Result<Field> ExprIR::field(const Schema& schema, FieldContext ctx,
                            const NodeArena<ExprNode>& arena) const {
  VEXIL_ASSIGN_OR_RETURN(DataType t, dtype(schema, ctx, arena));
  return Field{output_name(), std::move(t)};
}

}  // namespace vexil::plan
