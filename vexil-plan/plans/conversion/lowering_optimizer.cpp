/// Lowering-time rewriting: the plan type check, simplification and type coercion applied to the
/// expressions of each new plan node.
#include "vexil-plan/plans/conversion/lowering_optimizer.h"

#include "vexil-error/macros.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/output_field.h"
#include "vexil-plan/plans/conversion/lowering_services.h"
#include "vexil-plan/plans/ir/inputs.h"

namespace vexil::plan {

namespace {

Status check_predicate(const ExprIR& predicate, const Schema& schema,
                       const NodeArena<ExprNode>& arena) {
  VEXIL_ASSIGN_OR_RETURN(DataType t, expr_node_output_dtype(arena.get(predicate.node()), schema,
                                                            FieldContext::Default, arena));
  // Unknown passes as well: a type that is not settled yet is no proof of a wrong predicate.
  if (t.is(DTag::Boolean) || t.is(DTag::Unknown)) return {};
  return EngineError::invalid_operation("filter predicate must be of type `Boolean`, got `{}`",
                                        t.display());
}

}  // namespace

LoweringOptimizer lowering_optimizer_new(bool simplify, bool coerce_types, bool check_types) {
  LoweringOptimizer opt;
  opt.scratch.reserve(8);
  opt.simplify = simplify;
  opt.coerce_types = coerce_types;
  opt.check_types = check_types;
  return opt;
}

LoweringOptimizer lowering_optimizer_from_flags(uint32_t flags) {
  // Each switch is one bit. The word 48 is 16 + 32, so it turns on type coercion and
  // simplification and leaves the type check off.
  return lowering_optimizer_new((flags & kFlagSimplifyExpr) != 0, (flags & kFlagTypeCoercion) != 0,
                                (flags & kFlagTypeCheck) != 0);
}

void push_scratch_node(LoweringOptimizer& opt, Node node, const NodeArena<ExprNode>& arena) {
  // The node lies below its inputs, so for a + b the pops are a, b, then the sum. Its inputs are
  // pushed again once the node itself has been rewritten.
  opt.scratch.push_back(node);
  expr_node_collect_inputs(arena.get(node), opt.scratch);
}

void push_scratch_expr_irs(LoweringOptimizer& opt, std::span<const ExprIR> exprs,
                           const NodeArena<ExprNode>& arena) {
  for (const ExprIR& e : exprs) push_scratch_node(opt, e.node(), arena);
}

// Derives the input schema on its own, without the memo. `check_types_in` makes the same check
// with a schema the caller already has.
Status plan_type_check(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena, Node current) {
  const IR& node = ir_arena.get(current);
  if (const auto* f = node.get_if<ir::Filter>()) {
    VEXIL_ASSIGN_OR_RETURN(SchemaRef in, ir_output_schema(f->input, ir_arena));
    return check_predicate(f->predicate, *in, expr_arena);
  }
  if (const auto* s = node.get_if<ir::Scan>(); s && s->predicate) {
    return check_predicate(*s->predicate, *s->file_info.schema, expr_arena);
  }
  return {};
}

Result<SchemaRef> lowered_output_schema(LoweringOptimizer& opt, Node node,
                                        const NodeArena<IR>& arena) {
  // Pass-through nodes met on the way down. They share the schema found at the end of the walk.
  std::vector<Node> chain;
  SchemaRef base;
  while (true) {
    if (auto it = opt.schema_memo.find(node.idx); it != opt.schema_memo.end()) {
      base = it->second;
      break;
    }
    const IR& n = arena.get(node);
    std::vector<Node> in;
    switch (n.kind()) {
      case IRKind::Slice:
      case IRKind::Filter:
      case IRKind::Sort:
      case IRKind::Cache:
      case IRKind::Distinct:
      case IRKind::Sink:
      case IRKind::Union:
        chain.push_back(node);
        n.inputs(in);
        VEXIL_ASSERT(!in.empty());
        // Follows the first input only, for a Union too, whose schema is taken from that input.
        node = in.front();
        continue;
      // Leaves only the switch, so control falls to the schema computation below; the cases above
      // continue the outer loop instead.
      default: break;
    }
    // An error returns before anything is remembered, so the memo holds resolved schemas only.
    VEXIL_ASSIGN_OR_RETURN(base, ir_output_schema(node, arena));
    opt.schema_memo.emplace(node.idx, base);
    break;
  }
  // For a Filter over a Slice over a Select and an empty memo, all three get an entry. A Sort
  // added on top later then stops after one step, at the Filter.
  for (Node c : chain) opt.schema_memo.emplace(c.idx, base);
  return base;
}

namespace {

// The schema the IR node `current` reads (its own for scans), through the memo.
Result<SchemaRef> memo_input_schema(LoweringOptimizer& opt, Node current, const NodeArena<IR>& arena) {
  const IR& n = arena.get(current);
  // Scans have no input node, so their expressions read the scan's own schema. For other nodes
  // only the input is remembered, so `current` gets no entry while its expressions are still being
  // rewritten.
  if (n.kind() == IRKind::Scan || n.kind() == IRKind::DataFrameScan)
    return lowered_output_schema(opt, current, arena);
  if (const auto* e = n.get_if<ir::ExtContext>()) return lowered_output_schema(opt, e->input, arena);
  std::vector<Node> in;
  n.inputs(in);
  VEXIL_ASSERT(!in.empty(), "called `Option::unwrap()` on a `None` value");
  return lowered_output_schema(opt, in.front(), arena);
}

Status check_types_in(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena, Node current,
                      const Schema& input_schema) {
  const IR& node = ir_arena.get(current);
  if (const auto* f = node.get_if<ir::Filter>()) return check_predicate(f->predicate, input_schema, expr_arena);
  if (const auto* s = node.get_if<ir::Scan>(); s && s->predicate)
    return check_predicate(*s->predicate, *s->file_info.schema, expr_arena);
  return {};
}

}  // namespace

Status optimize_scratch_exprs(LoweringOptimizer& opt, NodeArena<ExprNode>& expr_arena,
                              NodeArena<IR>& ir_arena, Node current) {
  SchemaRef input_schema;
  // With simplification alone the schema stays null. Both dereferences below sit behind one of
  // these two switches, and a new use needs the same guard.
  if (opt.check_types || opt.coerce_types) {
    VEXIL_ASSIGN_OR_RETURN(input_schema, memo_input_schema(opt, current, ir_arena));
  }
  // The plan check never replaces the node, so one call settles it.
  if (opt.check_types) VEXIL_TRY(check_types_in(ir_arena, expr_arena, current, *input_schema));
  while (!opt.scratch.empty()) {
    const Node n = opt.scratch.back();
    opt.scratch.pop_back();
    if (expr_arena.get(n).is_leaf()) continue;
    if (opt.simplify) {
      while (true) {
        VEXIL_ASSIGN_OR_RETURN(std::optional<ExprNode> repl, simplify_expr(expr_arena, n));
        if (!repl) break;
        // The replacement goes into the same slot, so parents and ExprIRs that hold this Node see
        // the new expression. The loop ends only when the rule returns no replacement, so a rule
        // must not keep rewriting its own result.
        expr_arena.replace(n, std::move(*repl));
      }
      // Simplification may have left a leaf, which has no inputs to visit and is not passed to
      // coercion.
      if (expr_arena.get(n).is_leaf()) continue;
    }
    if (opt.coerce_types) {
      while (true) {
        VEXIL_ASSIGN_OR_RETURN(std::optional<ExprNode> repl,
                               type_coercion_in(expr_arena, n, ir_arena, current, *input_schema));
        if (!repl) break;
        expr_arena.replace(n, std::move(*repl));
      }
    }
    // Read after both rules, so the inputs of the final expression are visited, including nodes
    // the rules have just created.
    expr_node_collect_inputs(expr_arena.get(n), opt.scratch);
  }
  return {};
}

}  // namespace vexil::plan
