/// Plan nodes added by the optimizer passes.
#include "vexil-plan/plans/optimizer/node_builders_internal.h"

#include <absl/container/flat_hash_set.h>

#include "vexil-error/macros.h"
#include "vexil-plan/plans/optimizer/output_field.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::plan::detail {

Result<SchemaRef> exprs_schema(std::span<const ExprIR> exprs, const Schema& input,
                               const NodeArena<ExprNode>& expr_arena) {
  auto out = std::make_shared<Schema>(exprs.size());
  for (const ExprIR& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(DataType dt, expr_node_output_dtype(expr_arena.get(e.node()), input,
                                                               FieldContext::Default, expr_arena));
    out->insert(e.output_name(), std::move(dt));
  }
  return SchemaRef(std::move(out));
}

Result<Node> add_select(Node input, std::vector<ExprIR> exprs, ProjectionOptions options,
                        NodeArena<IR>& ir_arena, const NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(input, ir_arena));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, exprs_schema(exprs, *in, expr_arena));
  return ir_arena.add(IR{ir::Select{input, std::move(exprs), std::move(schema), options}});
}

Result<Node> add_simple_projection(Node input, std::span<const std::string_view> names,
                                   NodeArena<IR>& ir_arena) {
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(input, ir_arena));
  auto columns = std::make_shared<Schema>(names.size());
  for (std::string_view name : names) {
    VEXIL_ASSIGN_OR_RETURN(const DataType* dt, in->try_get(name));
    if (columns->contains(name)) return EngineError::duplicate("found duplicate columns");
    columns->insert(NameStr(name), *dt);
  }
  return ir_arena.add(IR{ir::SimpleProjection{input, SchemaRef(std::move(columns))}});
}

Result<Node> add_column_projection(Node input, std::span<const Node> columns,
                                   NodeArena<IR>& ir_arena, const NodeArena<ExprNode>& expr_arena) {
  std::vector<std::string_view> names;
  names.reserve(columns.size());
  for (Node n : columns) {
    const auto* c = expr_arena.get(n).get_if<an::Column>();
    VEXIL_ASSERT(c != nullptr, "a column projection is built from Column nodes");
    names.push_back(c->name.view());
  }
  return add_simple_projection(input, names, ir_arena);
}

Result<Node> add_with_columns(Node input, std::vector<ExprIR> exprs, ProjectionOptions options,
                              NodeArena<IR>& ir_arena, const NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(input, ir_arena));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef added, exprs_schema(exprs, *in, expr_arena));
  auto schema = std::make_shared<Schema>(*in);
  for (const auto& [name, dt] : *added) schema->insert(name, dt);
  return ir_arena.add(IR{ir::HStack{input, std::move(exprs), SchemaRef(std::move(schema)), options}});
}

}  // namespace vexil::plan::detail
