/// Schemas of query-language expression lists, resolved through a scratch lowering.
#include "vexil-plan/plans/conversion/expr_schema.h"

#include "vexil-error/macros.h"
#include "vexil-plan/plans/aexpr/output_field.h"
#include "vexil-plan/plans/aexpr/schema.h"
#include "vexil-plan/plans/conversion/lower_expr.h"

namespace vexil::plan {

// Finds the output fields of expressions that belong to no plan, by lowering each into a local
// arena and resolving the resulting root node against the input schema. The arena and its nodes
// die with the call; only names and types leave it.
Result<Field> expr_to_field(const Expr& e, const Schema& schema, FieldContext ctx) {
  NodeArena<ExprNode> scratch(4);
  VEXIL_ASSIGN_OR_RETURN(ExprIR ir, lower_expr_to_expr_ir(e, scratch));
  VEXIL_ASSIGN_OR_RETURN(Field f, expr_node_output_field(scratch.get(ir.node()), schema, ctx, scratch));
  // Lowering strips aliases from the nodes and keeps the name in the ExprIR. For a aliased to b
  // the node still resolves to field a, so the name b has to be put back here.
  if (ir.output_name_inner().kind != ExprOutputName::Kind::None) f.name = ir.output_name();
  return f;
}

Result<Schema> expressions_to_schema(std::span<const Expr> exprs, const Schema& schema,
                                     FieldContext ctx) {
  Schema out(exprs.size());
  NodeArena<ExprNode> scratch(4 * exprs.size());
  for (const Expr& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(ExprIR ir, lower_expr_to_expr_ir(e, scratch));
    VEXIL_ASSIGN_OR_RETURN(Field f, expr_node_output_field(scratch.get(ir.node()), schema, ctx, scratch));
    NameStr name = ir.output_name_inner().kind != ExprOutputName::Kind::None ? ir.output_name()
                                                                              : std::move(f.name);
    out.insert(std::move(name), materialize_unknown(f.dtype));
  }
  return out;
}

}  // namespace vexil::plan
