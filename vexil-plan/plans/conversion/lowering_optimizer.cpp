/// Lowering-time rewriting: the plan type check, simplification and type coercion applied to the
/// expressions of each new plan node.
#include "vexil-plan/plans/conversion/lowering_optimizer.h"

#include <algorithm>

#include "vexil-error/macros.h"
#include "vexil-plan/plans/ir/inputs.h"
#include "vexil-plan/plans/optimizer/output_field.h"

namespace vexil::plan {

namespace {

bool is_leaf(const ExprNode& e) {
  const ExprNodeKind k = e.kind();
  return k == ExprNodeKind::Column || k == ExprNodeKind::Literal || k == ExprNodeKind::Len;
}

void push_inputs_rev(std::vector<Node>& stack, const ExprNode& e) {
  const size_t start = stack.size();
  e.inputs(stack);
  std::reverse(stack.begin() + static_cast<ptrdiff_t>(start), stack.end());
}

Status check_predicate(const ExprIR& predicate, const Schema& schema,
                       const NodeArena<ExprNode>& arena) {
  VEXIL_ASSIGN_OR_RETURN(DataType t, expr_node_output_dtype(arena.get(predicate.node()), schema,
                                                            FieldContext::Default, arena));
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
  return lowering_optimizer_new((flags & kFlagSimplifyExpr) != 0, (flags & kFlagTypeCoercion) != 0,
                                (flags & kFlagTypeCheck) != 0);
}

void push_scratch_node(LoweringOptimizer& opt, Node node, const NodeArena<ExprNode>& arena) {
  opt.scratch.push_back(node);
  push_inputs_rev(opt.scratch, arena.get(node));
}

void push_scratch_expr_irs(LoweringOptimizer& opt, std::span<const ExprIR> exprs,
                           const NodeArena<ExprNode>& arena) {
  for (const ExprIR& e : exprs) push_scratch_node(opt, e.node(), arena);
}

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

Status optimize_scratch_exprs(LoweringOptimizer& opt, NodeArena<ExprNode>& expr_arena,
                              NodeArena<IR>& ir_arena, Node current) {
  // The plan check never replaces the node, so one call settles it.
  if (opt.check_types) VEXIL_TRY(plan_type_check(ir_arena, expr_arena, current));
  while (!opt.scratch.empty()) {
    const Node n = opt.scratch.back();
    opt.scratch.pop_back();
    if (is_leaf(expr_arena.get(n))) continue;
    // Simplification answers "no change" until the expression rewrites are built.
    if (opt.coerce_types) {
      while (true) {
        VEXIL_ASSIGN_OR_RETURN(std::optional<ExprNode> repl,
                               type_coercion(expr_arena, n, ir_arena, current));
        if (!repl) break;
        expr_arena.replace(n, std::move(*repl));
      }
    }
    push_inputs_rev(opt.scratch, expr_arena.get(n));
  }
  return {};
}

}  // namespace vexil::plan
