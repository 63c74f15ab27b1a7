/// Pre-order walks over query-language Expr trees and the bottom-up Expr rewrite.
#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/functional/function_ref.h>

#include "vexil-error/result.h"
#include "vexil-plan/dsl/expr.h"

namespace vexil::plan {

/// The explicit stack of Expr walks; holds one reference in place, so walking a leaf or a chain of
/// single-child nodes never allocates. References borrow the walked tree, which must stay alive
/// and unchanged for the whole walk.
using ExprStack = absl::InlinedVector<const Expr*, 1>;

/// Pushes the children of `e` so that popping yields them in visit order: BinaryOp left then right,
/// SortBy the sorted expression then its keys last to first, Ternary then/otherwise/condition,
/// Window the function then partition_by (never order_by), Agg its input (never the quantile).
void expr_push_children(const Expr& e, ExprStack& stack);

/// Pre-order, depth-first walk over an Expr tree on an explicit stack (no recursion).
class ExprWalk {
 public:
  explicit ExprWalk(const Expr& root) { stack_.push_back(&root); }
  /// Returns the next node in pre-order, or nullptr when the walk is over.
  const Expr* next() {
    if (stack_.empty()) return nullptr;
    const Expr* e = stack_.back();
    stack_.pop_back();
    expr_push_children(*e, stack_);
    return e;
  }

 private:
  ExprStack stack_;
};

/// Returns true when some node of `e` (in pre-order) satisfies `pred`.
template <class Pred>
bool expr_any(const Expr& e, Pred&& pred) {
  ExprWalk walk(e);
  while (const Expr* n = walk.next())
    if (pred(*n)) return true;
  return false;
}

/// Returns true when some node of `e` is of `kind`.
inline bool expr_contains_kind(const Expr& e, ExprKind kind) {
  return expr_any(e, [&](const Expr& n) { return n.kind() == kind; });
}

/// A node mapping of the bottom-up rewrite: takes a node whose children are already rewritten.
using ExprMapping = absl::FunctionRef<Result<Expr>(Expr)>;

/// Rewrites `e` bottom-up: children first (in the rewrite's child order), then `mapping` on the
/// rebuilt node. Shared sub-expressions held elsewhere are copied before they change; the first
/// mapping error ends the rewrite. Survives any depth.
Result<Expr> expr_rewrite(Expr e, ExprMapping mapping);
/// Rewrites each child of `e` with `expr_rewrite` and returns the node rebuilt over the results.
Result<Expr> expr_map_children(Expr e, ExprMapping mapping);
/// Runs `expr_rewrite` with a mapping that cannot fail.
Expr map_expr_infallible(Expr e, absl::FunctionRef<Expr(Expr)> mapping);

/// Gives write access to the payload of an Expr the caller owns by value.
inline Expr::Storage& expr_storage_mut(Expr& e) { return const_cast<Expr::Storage&>(e.storage()); }

}  // namespace vexil::plan
