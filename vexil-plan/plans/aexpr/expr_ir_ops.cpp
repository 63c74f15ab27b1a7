/// Operations on ExprIRs: building one from a lowered tree (deriving its output name), renaming,
/// re-pointing and copying.
#include "vexil-plan/plans/aexpr/expr_ir_ops.h"

#include "vexil-plan/plans/aexpr/output_names.h"

namespace vexil::plan {

// Builds ExprIRs and changes their name or node, keeping the cached type in step. A tree's name is
// derived by walking it from the root and stopping at the first node that settles it; a column's
// name is known beforehand, so it needs no walk.
ExprIR expr_ir_from_node(Node node, const NodeArena<ExprNode>& arena) {
  ExprOutputName name;
  ExprNodeWalk walk(node, arena);
  Node n;
  const ExprNode* e;
  while (walk.next(n, e)) {
    switch (e->kind()) {
      case ExprNodeKind::Column:
        return ExprIR(node, ExprOutputName::column_lhs(e->get_if<an::Column>()->name));
      case ExprNodeKind::Literal:
        return ExprIR(node, ExprOutputName::literal_lhs(lit_output_name(e->get_if<an::Literal>()->value)));
      case ExprNodeKind::Function: {
        const auto& f = *e->get_if<an::Function>();
        // The first input already carries its own name, so the walk need not go into the inputs;
        // an input named by an alias hands on that alias.
        if (!f.inputs.empty()) return ExprIR(node, f.inputs.front().output_name_inner());
        StringSink text;
        (void)format_function_kind(f.function, text);
        return ExprIR(node, ExprOutputName::literal_lhs(NameStr(text.str())));
      }
      case ExprNodeKind::OpaqueFunction: {
        const auto& f = *e->get_if<an::OpaqueFunction>();
        if (!f.inputs.empty()) return ExprIR(node, f.inputs.front().output_name_inner());
        return ExprIR(node, ExprOutputName::literal_lhs(NameStr(f.display_name)));
      }
      // Len only offers a fallback: in Len + column a the walk goes on and returns a, while a tree
      // whose other nodes name nothing stays "len".
      case ExprNodeKind::Len: name = ExprOutputName::literal_lhs(len_output_name()); break;
      default: break;
    }
  }
  return ExprIR(node, std::move(name));
}

ExprIR expr_ir_from_column_name(const NameStr& name, NodeArena<ExprNode>& arena) {
  Node n = arena.add(ExprNode{an::Column{name}});
  return ExprIR(n, ExprOutputName::column_lhs(name));
}

std::vector<ExprIR> expr_irs_from_schema_names(const Schema& schema, NodeArena<ExprNode>& arena) {
  std::vector<ExprIR> out;
  out.reserve(schema.len());
  for (const auto& [name, dtype] : schema) out.push_back(expr_ir_from_column_name(name, arena));
  return out;
}

const NameStr& expect_output_name(const ExprIR& e) { return e.output_name(); }

void expr_ir_set_node(ExprIR& e, Node node) {
  e.set_node(node);
  // The cached type belonged to the old node, and dtype would return it without looking at the new
  // one.
  e.reset_dtype();
}

void expr_ir_set_alias(ExprIR& e, NameStr name) {
  e.set_output_name(ExprOutputName::alias(std::move(name)));
}

ExprIR clone_expr_ir(const ExprIR& e) { return e; }

}  // namespace vexil::plan
