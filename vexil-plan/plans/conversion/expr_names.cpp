/// Output names, root and leaf columns of query-language expressions.
#include "vexil-plan/plans/conversion/expr_names.h"

#include "vexil-plan/plans/aexpr/output_names.h"
#include "vexil-plan/plans/conversion/expr_traversal.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

// Answers naming questions about an expression tree without a schema, by walking it in pre-order
// with ExprWalk. The output-name and leaf-column lookups stop at the first node that settles the
// answer, and call themselves again under stack_guard when a node hands the question to one child.
// The root-column lookup must finish its walk, since only then is a single candidate certain. The
// walks borrow the tree, so it must stay unchanged meanwhile.
Result<NameStr> expr_output_name(const Expr& e) {
  ExprWalk walk(e);
  while (const Expr* n = walk.next()) {
    switch (n->kind()) {
      case ExprKind::Alias: return n->get_if<ex::Alias>()->name;
      case ExprKind::Column: return n->get_if<ex::Column>()->name;
      case ExprKind::Columns:
      case ExprKind::DtypeColumns:
      case ExprKind::IndexColumns:
        return EngineError::compute("this expression may produce multiple output names");
      case ExprKind::Literal: return lit_output_name(n->get_if<ex::Literal>()->value);
      case ExprKind::Window: {
        const Expr& f = *n->get_if<ex::Window>()->function;
        // Asking the function alone keeps the partition keys out; the plain walk would reach them
        // if the function had no name to give.
        return stack_guard([&] { return expr_output_name(f); });
      }
      case ExprKind::Wildcard:
      case ExprKind::NameKeep:
      case ExprKind::RenameAlias:
        return EngineError::compute(
            "cannot determine output column without a context for this expression");
      case ExprKind::Len: return len_output_name();
      // Other kinds have no name of their own, so the walk goes on: for a + b the BinaryOp is
      // passed over and its left operand answers "a".
      default: break;
    }
  }
  return EngineError::compute(
      "unable to find root column name for expr '{}' when calling 'output_name'", e.display());
}

Result<NameStr> expr_leaf_column_name(const Expr& e) {
  ExprWalk walk(e);
  while (const Expr* n = walk.next()) {
    const Expr* primary = nullptr;
    switch (n->kind()) {
      case ExprKind::Gather: primary = n->get_if<ex::Gather>()->expr.get(); break;
      case ExprKind::SortBy: primary = n->get_if<ex::SortBy>()->expr.get(); break;
      case ExprKind::Filter: primary = n->get_if<ex::Filter>()->input.get(); break;
      case ExprKind::Window: primary = n->get_if<ex::Window>()->function.get(); break;
      case ExprKind::Column: return n->get_if<ex::Column>()->name;
      case ExprKind::Len: return len_output_name();
      // This continues the while loop, so only cases that set primary reach the recursive call.
      default: continue;
    }
    return stack_guard([&] { return expr_leaf_column_name(*primary); });
  }
  return EngineError::compute("unable to find a single leaf column in expr {}", e.display());
}

Result<NameStr> expr_root_column_name(const Expr& e) {
  std::vector<const Expr*> found;
  ExprWalk walk(e);
  while (const Expr* n = walk.next())
    if (n->kind() == ExprKind::Column || n->kind() == ExprKind::Wildcard) found.push_back(n);
  // Occurrences are counted, not distinct names: a + a fails too.
  if (found.size() > 1) return EngineError::compute("found more than one root column name");
  if (found.empty()) return EngineError::compute("no root column name found");
  if (const auto* c = found[0]->get_if<ex::Column>()) return c->name;
  return EngineError::compute("wildcard has no root column name");
}

std::vector<NameStr> expr_leaf_column_names(const Expr& e) {
  std::vector<NameStr> out;
  ExprWalk walk(e);
  while (const Expr* n = walk.next()) {
    if (const auto* c = n->get_if<ex::Column>()) {
      if (out.empty()) out.reserve(4);
      out.push_back(c->name);
    }
  }
  return out;
}

}  // namespace vexil::plan
