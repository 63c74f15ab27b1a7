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

namespace {

// The first input's type a function group needs; none when it fits.
std::optional<EngineError> group_check(const FunctionKind& function, const DataType& t) {
  switch (function.variant()) {
    case FunctionVariant::BinaryFns:
      if (t.is(DTag::Binary)) return std::nullopt;
      return EngineError::invalid_operation("expected Binary type, got: {}", t.display());
    case FunctionVariant::CategoricalFns:
      if (t.is(DTag::Categorical)) return std::nullopt;
      return EngineError::invalid_operation("expected Categorical type, got: {}", t.display());
    case FunctionVariant::ListFns:
      if (t.is(DTag::List)) return std::nullopt;
      return EngineError::invalid_operation("expected List type, got: {}", t.display());
    case FunctionVariant::TemporalFns:
      if (t.is_temporal()) return std::nullopt;
      return EngineError::invalid_operation("expected Date(time)/Duration type, got: {}", t.display());
    default: return std::nullopt;
  }
}

}  // namespace

Result<std::optional<std::vector<DataType>>> function_input_dtypes(std::span<const ExprIR> inputs,
                                                                   const NodeArena<ExprNode>& arena,
                                                                   const Schema& schema,
                                                                   const FunctionKind& function) {
  using Out = std::optional<std::vector<DataType>>;
  if (inputs.empty()) return Out();
  std::vector<DataType> types;
  types.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    Result<DataType> t = expr_node_output_dtype(arena.get(inputs[i].node()), schema, FieldContext::Default, arena);
    // An unresolved input is reported later, by the plan's schema.
    if (!t) return Out();
    if (i == 0) {
      if (std::optional<EngineError> e = group_check(function, *t)) return std::move(*e);
    }
    if (t->is_unknown_of(UnknownTag::Any)) return Out();
    types.push_back(std::move(*t));
  }
  for (size_t i = 1; i < types.size(); ++i) {
    if (!(types[i] == types[0])) return Out(std::move(types));
  }
  return Out();
}

std::optional<std::pair<const ExprNode*, DataType>> expr_node_and_type(
    const NodeArena<ExprNode>& arena, Node node, const Schema& schema) {
  const ExprNode& e = arena.get(node);
  auto dt = expr_node_output_dtype(e, schema, FieldContext::Default, arena);
  if (!dt) return std::nullopt;
  return std::pair<const ExprNode*, DataType>{&e, std::move(*dt)};
}

}  // namespace vexil::plan
