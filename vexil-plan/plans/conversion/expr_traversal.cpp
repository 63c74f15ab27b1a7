/// Pre-order walks over query-language Expr trees and the bottom-up Expr rewrite.
#include "vexil-plan/plans/conversion/expr_traversal.h"

#include <type_traits>

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

// Walks and rewrites Expr trees, with one branch for each payload type that has children. The walk
// pushes children onto an explicit stack in reverse of the visit order, while the rewrite recurses
// through expr_rewrite and expr_map_children, rebuilding each node from its finished children. The
// two sides don't cover the same children or use the same order, so a check made with the walk
// doesn't prove what a mapping will see.
void push_ref(const ExprRef& r, ExprStack& stack) {
  if (r) stack.push_back(r.get());
}

// Pushes back to front because the stack pops the last entry first: for [x, y, z] it pushes z, y,
// x and the walk meets x first.
void push_list_rev(const std::vector<Expr>& list, ExprStack& stack) {
  for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(&*it);
}

}  // namespace

// A payload type without a branch here counts as a leaf and still compiles, so a new kind with
// children needs a branch here and in expr_map_children.
void expr_push_children(const Expr& e, ExprStack& stack) {
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, ex::Alias> || std::is_same_v<P, ex::Cast> ||
                      std::is_same_v<P, ex::Sort> || std::is_same_v<P, ex::Explode> ||
                      std::is_same_v<P, ex::Exclude> || std::is_same_v<P, ex::NameKeep>) {
          push_ref(p.input, stack);
        } else if constexpr (std::is_same_v<P, ex::BinaryOp>) {
          // The right side goes in first so that the left is popped first; name lookups depend on
          // it, as the left operand names the result.
          push_ref(p.right, stack);
          push_ref(p.left, stack);
        } else if constexpr (std::is_same_v<P, ex::Gather>) {
          push_ref(p.idx, stack);
          push_ref(p.expr, stack);
        } else if constexpr (std::is_same_v<P, ex::SortBy>) {
          // Keys pushed first to last, so they come off last to first, after the sorted input.
          for (const Expr& k : p.by) stack.push_back(&k);
          push_ref(p.expr, stack);
        } else if constexpr (std::is_same_v<P, ex::Agg>) {
          push_ref(p.input, stack);
        } else if constexpr (std::is_same_v<P, ex::Ternary>) {
          // The predicate is pushed first and so visited last, which lets the truthy branch supply
          // the output name.
          push_ref(p.predicate, stack);
          push_ref(p.falsy, stack);
          push_ref(p.truthy, stack);
        } else if constexpr (std::is_same_v<P, ex::Function> ||
                             std::is_same_v<P, ex::OpaqueFunction>) {
          push_list_rev(p.input, stack);
        } else if constexpr (std::is_same_v<P, ex::Filter>) {
          push_ref(p.by, stack);
          push_ref(p.input, stack);
        } else if constexpr (std::is_same_v<P, ex::Window>) {
          push_list_rev(p.partition_by, stack);
          push_ref(p.function, stack);
        } else if constexpr (std::is_same_v<P, ex::Slice>) {
          push_ref(p.length, stack);
          push_ref(p.offset, stack);
          push_ref(p.input, stack);
        } else if constexpr (std::is_same_v<P, ex::RenameAlias>) {
          push_ref(p.expr, stack);
        }
      },
      e.storage());
}

namespace {

// Rewrites one shared child: taken over when this is its only holder, copied otherwise.
Status rewrite_ref(ExprRef& ref, ExprMapping mapping) {
  if (!ref) return {};
  // The reference is moved out before the rewrite, so after an error it isn't restored; the
  // half-rewritten node is dropped by the caller.
  VEXIL_ASSIGN_OR_RETURN(Expr out, expr_rewrite(take_or_clone(std::move(ref)), mapping));
  ref = share(std::move(out));
  return {};
}

// Replaces the items in place and in order, keeping the list's length; the first error leaves
// later items untouched.
Status rewrite_list(std::vector<Expr>& list, ExprMapping mapping) {
  for (Expr& item : list) {
    VEXIL_ASSIGN_OR_RETURN(Expr out, expr_rewrite(std::move(item), mapping));
    item = std::move(out);
  }
  return {};
}

}  // namespace

// Takes the node by value and changes its payload in place, so an error discards the node together
// with the children already rewritten.
Result<Expr> expr_map_children(Expr e, ExprMapping mapping) {
  Status st = std::visit(
      [&]<class P>(P& p) -> Status {
        if constexpr (std::is_same_v<P, ex::Alias> || std::is_same_v<P, ex::Cast> ||
                      std::is_same_v<P, ex::Sort> || std::is_same_v<P, ex::Explode> ||
                      std::is_same_v<P, ex::Exclude> || std::is_same_v<P, ex::NameKeep>) {
          return rewrite_ref(p.input, mapping);
        } else if constexpr (std::is_same_v<P, ex::BinaryOp>) {
          VEXIL_TRY(rewrite_ref(p.left, mapping));
          return rewrite_ref(p.right, mapping);
        } else if constexpr (std::is_same_v<P, ex::Gather>) {
          VEXIL_TRY(rewrite_ref(p.expr, mapping));
          return rewrite_ref(p.idx, mapping);
        } else if constexpr (std::is_same_v<P, ex::SortBy>) {
          VEXIL_TRY(rewrite_ref(p.expr, mapping));
          return rewrite_list(p.by, mapping);
        } else if constexpr (std::is_same_v<P, ex::Agg>) {
          VEXIL_TRY(rewrite_ref(p.input, mapping));
          // The walk never visits the quantile, but the rewrite does, so a mapping can meet nodes
          // here that expr_any doesn't report.
          if (p.kind == AggKind::Quantile) return rewrite_ref(p.quantile, mapping);
          return {};
        } else if constexpr (std::is_same_v<P, ex::Ternary>) {
          // The condition comes first here and last in the walk, which matters to a mapping that
          // keeps state between calls.
          VEXIL_TRY(rewrite_ref(p.predicate, mapping));
          VEXIL_TRY(rewrite_ref(p.truthy, mapping));
          return rewrite_ref(p.falsy, mapping);
        } else if constexpr (std::is_same_v<P, ex::Function> ||
                             std::is_same_v<P, ex::OpaqueFunction>) {
          return rewrite_list(p.input, mapping);
        } else if constexpr (std::is_same_v<P, ex::Filter>) {
          VEXIL_TRY(rewrite_ref(p.input, mapping));
          return rewrite_ref(p.by, mapping);
        } else if constexpr (std::is_same_v<P, ex::Window>) {
          // The order_by expression is deliberately left as it is.
          VEXIL_TRY(rewrite_list(p.partition_by, mapping));
          return rewrite_ref(p.function, mapping);
        } else if constexpr (std::is_same_v<P, ex::Slice>) {
          VEXIL_TRY(rewrite_ref(p.input, mapping));
          VEXIL_TRY(rewrite_ref(p.offset, mapping));
          return rewrite_ref(p.length, mapping);
        } else if constexpr (std::is_same_v<P, ex::RenameAlias>) {
          return rewrite_ref(p.expr, mapping);
        } else {
          return {};
        }
      },
      expr_storage_mut(e));
  if (!st) return std::move(st).error();
  return e;
}

// Each level of the tree passes through stack_guard here, since the recursion runs through
// expr_map_children and back. The result of the mapping isn't visited again, so a mapping may
// return a tree that holds the very kind it replaces without looping.
Result<Expr> expr_rewrite(Expr e, ExprMapping mapping) {
  return stack_guard([&]() -> Result<Expr> {
    VEXIL_ASSIGN_OR_RETURN(Expr rebuilt, expr_map_children(std::move(e), mapping));
    return mapping(std::move(rebuilt));
  });
}

Expr map_expr_infallible(Expr e, absl::FunctionRef<Expr(Expr)> mapping) {
  // The lambda is a temporary that ExprMapping only refers to; it lives until this statement ends,
  // which covers the whole rewrite.
  Result<Expr> out = expr_rewrite(std::move(e), [&](Expr n) -> Result<Expr> { return mapping(std::move(n)); });
  // The wrapper above has no error path of its own, so an error here is a broken assumption and
  // not a result to pass on.
  if (!out) panic("called `Result::unwrap()` on an `Err` value");
  return std::move(*out);
}

}  // namespace vexil::plan
