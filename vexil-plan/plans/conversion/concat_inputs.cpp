/// Reconciling the inputs of concatenations.
#include "vexil-plan/plans/conversion/concat_inputs.h"

#include "vexil-error/macros.h"
#include "vexil-plan/dsl/builders.h"
#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-plan/plans/conversion/lower_expr.h"
#include "vexil-plan/plans/ir/builder_ops.h"

namespace vexil::plan {

namespace {

constexpr ProjectionOptions kAllOn{true, true, true};

// Entry i of the result belongs to `inputs[i]`, which the index loops below rely on. The first
// node whose schema cannot be determined ends the call.
Result<std::vector<SchemaRef>> input_schemas(const std::vector<Node>& inputs,
                                             const NodeArena<IR>& ir_arena) {
  std::vector<SchemaRef> out;
  out.reserve(inputs.size());
  for (Node n : inputs) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef s, ir_output_schema(n, ir_arena));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace

Result<std::vector<Node>> align_diagonal_inputs(std::vector<Node> inputs, NodeArena<IR>& ir_arena,
                                                NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<SchemaRef> schemas, input_schemas(inputs, ir_arena));
  // Only an upper bound for the merged length, since a name shared by several inputs is counted
  // once for each of them.
  size_t total = 0;
  for (const SchemaRef& s : schemas) total += s->len();
  Schema merged(total);
  // The first input holding a name fixes its place and type: {a: Int32, b: String} and {b: Int64,
  // c: Boolean} merge to a, b, c with b as String, while the second input keeps its own Int64 b.
  for (const SchemaRef& s : schemas)
    for (const auto& [name, dtype] : *s)
      if (!merged.contains(name)) merged.insert(name, dtype);
  if (merged.empty()) return inputs;
  bool any_empty = false;
  for (size_t i = 0; i < inputs.size(); ++i) {
    any_empty = any_empty || schemas[i]->empty();
    std::vector<Expr> nulls;
    for (const auto& [name, dtype] : merged)
      if (!schemas[i]->contains(name)) nulls.push_back(alias(cast(null_literal(), dtype), name));
    VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> exprs,
                           lower_expr_list(std::move(nulls), expr_arena));
    IrNodeBuilder b =
        push_hstack(IrNodeBuilder{expr_arena, ir_arena, inputs[i]}, std::move(exprs), kAllOn);
    // Needed even for an input that lacked nothing, because its columns may stand in another order
    // than the merged ones.
    Result<IrNodeBuilder> projected = push_simple_projection(b, merged);
    VEXIL_ASSERT(projected.has_value(), "the merged names are distinct and all present");
    inputs[i] = projected->root;
  }
  // `schemas` still describes the inputs before alignment, so it tells which ones had no columns
  // even though their nodes have been given the merged ones by now. At least one input is kept,
  // because a non-empty `merged` took its names from somewhere.
  if (any_empty) {
    std::vector<Node> kept;
    for (size_t i = 0; i < inputs.size(); ++i)
      if (!schemas[i]->empty()) kept.push_back(inputs[i]);
    inputs = std::move(kept);
  }
  return inputs;
}

Status union_to_supertypes(std::vector<Node>& inputs, NodeArena<IR>& ir_arena,
                           NodeArena<ExprNode>& expr_arena) {
  VEXIL_ASSERT(!inputs.empty(), "a union has at least one input here");
  VEXIL_ASSIGN_OR_RETURN(std::vector<SchemaRef> schemas, input_schemas(inputs, ir_arena));
  Schema merged = *schemas[0];
  bool changed = false;
  for (size_t i = 1; i < schemas.size(); ++i) {
    VEXIL_ASSIGN_OR_RETURN(bool c, schema_to_supertype(merged, *schemas[i]));
    changed = changed || c;
  }
  if (!changed) return {};
  // Casting waits until every schema is folded into `merged`, because a later input can still
  // widen a type: with Int32, Int32 and Int64 the first two inputs need a cast and the third is
  // skipped.
  for (size_t i = 0; i < inputs.size(); ++i) {
    std::vector<Expr> casts;
    for (size_t k = 0; k < merged.len(); ++k) {
      // Pairing by position is sound only because the supertype pass above has already rejected
      // differing lengths, names or orders.
      const auto want = *merged.get_at_index(k);
      const auto have = *schemas[i]->get_at_index(k);
      if (!(want.value == have.value)) casts.push_back(cast(col(have.name), want.value));
    }
    if (casts.empty()) continue;
    VEXIL_ASSIGN_OR_RETURN(std::vector<ExprIR> exprs,
                           lower_expr_list(std::move(casts), expr_arena));
    inputs[i] =
        push_hstack(IrNodeBuilder{expr_arena, ir_arena, inputs[i]}, std::move(exprs), kAllOn).root;
  }
  return {};
}

Result<SchemaRef> hconcat_schema(const std::vector<Node>& inputs, const NodeArena<IR>& ir_arena) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<SchemaRef> schemas, input_schemas(inputs, ir_arena));
  VEXIL_ASSIGN_OR_RETURN(Schema merged, merge_schemas_unique(schemas));
  return std::make_shared<const Schema>(std::move(merged));
}

}  // namespace vexil::plan
