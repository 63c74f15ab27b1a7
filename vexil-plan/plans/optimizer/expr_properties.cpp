/// Tree properties of ExprNodes.
#include "vexil-plan/plans/optimizer/expr_properties_internal.h"

#include <type_traits>

namespace vexil::plan::detail {
namespace {

// Range and Series literals can hold many values, so they don't count as scalar.
bool is_scalar_literal(const an::Literal& l) {
  return l.value.kind() != LitKind::Range && l.value.kind() != LitKind::Series;
}

// Serves both function node types, which carry the same options. One failed condition is enough to
// reject: group-wise application, a changed length or a scalar result.
template <class P>
bool function_is_elementwise(const P& p) {
  return p.options.collect_groups != ApplyKind::GroupWise &&
         (p.options.flags & (FunctionOptions::kChangesLength | FunctionOptions::kReturnsScalar)) == 0;
}

}  // namespace

// Judges this node alone. On success its inputs are on `stack` and the caller still has to test
// them; on failure the stack is left as it was.
bool expr_node_is_elementwise(const ExprNode& e, NodeStack& stack) {
  bool ok = false;
  switch (e.kind()) {
    case ExprNodeKind::Alias:
    case ExprNodeKind::Column:
    case ExprNodeKind::BinaryOp:
    case ExprNodeKind::Cast:
    case ExprNodeKind::Ternary:
      ok = true;
      break;
    case ExprNodeKind::Literal:
      ok = is_scalar_literal(*e.get_if<an::Literal>());
      break;
    case ExprNodeKind::Function:
      ok = function_is_elementwise(*e.get_if<an::Function>());
      break;
    case ExprNodeKind::OpaqueFunction:
      ok = function_is_elementwise(*e.get_if<an::OpaqueFunction>());
      break;
    default:
      ok = false;
  }
  if (ok) expr_node_push_inputs(e, stack);
  return ok;
}

// Walks the tree with an explicit stack and stops at the first node that fails, so the nodes below
// it are not looked at.
bool expr_is_elementwise(Node n, const NodeArena<ExprNode>& arena) {
  NodeStack stack{n};
  while (!stack.empty()) {
    const Node cur = stack.back();
    stack.pop_back();
    if (!expr_node_is_elementwise(arena.get(cur), stack)) return false;
  }
  return true;
}

bool yields_single_value(Node n, const NodeArena<ExprNode>& arena) {
  // Wrappers follow their inputs: the tree yields one value when every followed input does.
  NodeStack stack{n};
  while (!stack.empty()) {
    // The reference points into the arena, not the stack, so it outlives the pop and the pushes
    // made below.
    const ExprNode& e = arena.get(stack.back());
    stack.pop_back();
    const bool single = std::visit(
        [&]<class P>(const P& p) -> bool {
          if constexpr (std::is_same_v<P, an::Agg> || std::is_same_v<P, an::Len>) {
            // An aggregation or Len gives one value whatever its input is, so nothing is pushed
            // and this branch ends.
            return true;
          } else if constexpr (std::is_same_v<P, an::Literal>) {
            return is_scalar_literal(p);
          } else if constexpr (std::is_same_v<P, an::Alias> || std::is_same_v<P, an::Cast> ||
                               std::is_same_v<P, an::Sort>) {
            stack.push_back(p.input);
            return true;
          } else if constexpr (std::is_same_v<P, an::BinaryOp>) {
            // Both operands must hold. For sum(a) + 1 the Agg and the literal each pass, giving
            // true; for sum(a) + b the column b falls to the last branch, giving false.
            stack.push_back(p.left);
            stack.push_back(p.right);
            return true;
          } else if constexpr (std::is_same_v<P, an::Gather>) {
            return p.returns_scalar;
          } else if constexpr (std::is_same_v<P, an::Function> ||
                               std::is_same_v<P, an::OpaqueFunction>) {
            return (p.options.flags & FunctionOptions::kReturnsScalar) != 0;
          } else {
            // Columns end up here, and so does a Ternary, even one whose branches are all
            // aggregations.
            return false;
          }
        },
        e.v);
    if (!single) return false;
  }
  return true;
}

}  // namespace vexil::plan::detail
