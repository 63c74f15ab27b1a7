/// Expression services of the lowering.
#include "vexil-plan/plans/conversion/lowering_services.h"

#include "vexil-plan/plans/aexpr/output_field.h"

namespace vexil::plan {

Result<std::optional<ExprNode>> simplify_expr(NodeArena<ExprNode>&, Node) {
  return std::optional<ExprNode>();
}

Result<std::optional<LitValue>> literal_cast(const LitValue&, const DataType&, bool) {
  return std::optional<LitValue>();
}

Result<std::optional<std::vector<DataType>>> function_input_dtypes(std::span<const ExprIR>,
                                                                   const NodeArena<ExprNode>&,
                                                                   const Schema&,
                                                                   const FunctionKind&) {
  return std::optional<std::vector<DataType>>();
}

std::optional<std::pair<const ExprNode*, DataType>> expr_node_and_type(
    const NodeArena<ExprNode>& arena, Node node, const Schema& schema) {
  const ExprNode& e = arena.get(node);
  auto dt = expr_node_output_dtype(e, schema, FieldContext::Default, arena);
  if (!dt) return std::nullopt;
  return std::pair<const ExprNode*, DataType>{&e, std::move(*dt)};
}

}  // namespace vexil::plan
