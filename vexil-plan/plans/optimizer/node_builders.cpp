/// Plan nodes added by the optimizer passes.
#include "vexil-plan/plans/optimizer/node_builders_internal.h"

#include <absl/container/flat_hash_set.h>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-plan/plans/ir/builder_ops.h"
#include "vexil-plan/plans/optimizer/output_field.h"
#include "vexil-utils/hash_seeds.h"

namespace vexil::plan::detail {

// Each type is resolved against `input` alone, so an expression can't refer to a column that
// another one in the same list produces. The first type that can't be resolved ends the call with
// its error.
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

// The schema is worked out before `exprs` is moved into the node. Both fallible steps come before
// the add, so an error leaves no new Select in the arena.
Result<Node> add_select(Node input, std::vector<ExprIR> exprs, ProjectionOptions options,
                        NodeArena<IR>& ir_arena, const NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(input, ir_arena));
  VEXIL_ASSIGN_OR_RETURN(SchemaRef schema, exprs_schema(exprs, *in, expr_arena));
  return ir_arena.add(IR{ir::Select{input, std::move(exprs), std::move(schema), options}});
}

Result<Node> add_simple_projection(Node input, std::vector<NameStr> names, NodeArena<IR>& ir_arena,
                                   NodeArena<ExprNode>& expr_arena) {
  // An empty list is a caller's mistake and trips the assertion, unlike repeated or unknown names,
  // which come back as errors.
  VEXIL_ASSERT(!names.empty(), "a projection keeps at least one column");
  VEXIL_ASSIGN_OR_RETURN(IrNodeBuilder b, push_simple_projection(IrNodeBuilder{expr_arena, ir_arena, input},
                                                                 std::move(names)));
  return b.root;
}

// Reads the name of each Column node and keeps the order of `columns`, which becomes the order of
// the projected names. An empty span trips the assertion in `add_simple_projection`.
Result<Node> add_column_projection(Node input, std::span<const Node> columns,
                                   NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  std::vector<NameStr> names;
  names.reserve(columns.size());
  for (Node n : columns) names.push_back(column_node_name(n, expr_arena));
  return add_simple_projection(input, std::move(names), ir_arena, expr_arena);
}

// Returns a plain Node, so unlike the other builders here it gives callers no error to handle.
Node add_with_columns(Node input, std::vector<ExprIR> exprs, ProjectionOptions options,
                      NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena) {
  return push_hstack(IrNodeBuilder{expr_arena, ir_arena, input}, std::move(exprs), options).root;
}

}  // namespace vexil::plan::detail
