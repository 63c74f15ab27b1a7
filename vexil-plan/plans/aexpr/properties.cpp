/// Property checks of lowered expressions: element-wise, single value, partitionable aggregation.
#include "vexil-plan/plans/aexpr/properties.h"

#include <type_traits>
#include <variant>

#include "vexil-utils/stack_guard.h"

namespace vexil::plan {
namespace {

// Decides from node kinds and function options whether lowered expressions work value by value,
// yield one value, or can be aggregated per partition. The element-wise checks share
// elementwise_step, which tests one node and pushes its inputs for the caller's loop to test next;
// they differ in the extra nodes they refuse. The single-value check recurses behind a stack
// guard, since an operation needs its operands' answers. The partitionable check starts at an Agg
// or Len root and keeps two stacks to avoid repeated searches for nested aggregations.
bool is_one_value_literal(const an::Literal& l) {
  const LitKind k = l.value.kind();
  return k != LitKind::Range && k != LitKind::Series;
}

// Both flags must be clear, and the apply kind may be anything but GroupWise. This is looser than
// partitionable_node, which demands ElementWise exactly.
bool options_are_elementwise(const FunctionOptions& o) {
  return o.collect_groups != ApplyKind::GroupWise &&
         (o.flags & (FunctionOptions::kChangesLength | FunctionOptions::kReturnsScalar)) == 0;
}

bool is_list_length(const ExprNode& e) {
  const auto* f = e.get_if<an::Function>();
  return f != nullptr && f->function == FunctionKind::list(FunctionKind::List::Length);
}

bool is_categorical_cast(const ExprNode& e) {
  const auto* c = e.get_if<an::Cast>();
  return c != nullptr && c->dtype.is(DTag::Categorical);
}

// Walks the tree at `root` while every node passes `elementwise_step`; `reject_before` fails a
// node before it is tested, `reject_after` after it passed (and pushed its inputs).
template <class Before, class After>
bool walk_elementwise(Node root, const NodeArena<ExprNode>& arena, Before&& reject_before,
                      After&& reject_after) {
  // A node's own test says nothing about its inputs; they are judged when they are popped. The
  // reference e points into the arena, so it survives the pop and the pushes, and reject_after can
  // still read it.
  NodeStack stack{root};
  while (!stack.empty()) {
    const ExprNode& e = arena.get(stack.back());
    stack.pop_back();
    if (reject_before(e)) return false;
    if (!elementwise_step(e, stack)) return false;
    if (reject_after(e)) return false;
  }
  return true;
}

constexpr auto kNever = [](const ExprNode&) { return false; };

bool single_value_impl(Node node, const NodeArena<ExprNode>& arena);

// One-input wrappers, right sides and otherwise-values are followed in this loop; left sides,
// then-values and function inputs recurse, each level behind the stack guard.
bool single_value_loop(Node node, const NodeArena<ExprNode>& arena) {
  for (;;) {
    const ExprNode& e = arena.get(node);
    switch (e.kind()) {
      case ExprNodeKind::Alias:
        node = e.get_if<an::Alias>()->input;
        continue;
      case ExprNodeKind::Cast:
        node = e.get_if<an::Cast>()->input;
        continue;
      case ExprNodeKind::Literal:
        return is_one_value_literal(*e.get_if<an::Literal>());
      case ExprNodeKind::BinaryOp: {
        const auto& b = *e.get_if<an::BinaryOp>();
        // The left side needs its own answer before the right one can take over the loop, so a
        // chain nested to the left costs one guarded level per operator, while one nested to the
        // right runs in this loop.
        if (!single_value_impl(b.left, arena)) return false;
        node = b.right;
        continue;
      }
      // The input of an Agg is not looked at: a sum over a column gives one value, although the
      // column itself falls to the default and fails.
      case ExprNodeKind::Agg:
      case ExprNodeKind::Len:
        return true;
      case ExprNodeKind::Ternary: {
        // The condition does not decide how many values come out.
        const auto& t = *e.get_if<an::Ternary>();
        if (!single_value_impl(t.if_true, arena)) return false;
        node = t.if_false;
        continue;
      }
      case ExprNodeKind::Function:
      case ExprNodeKind::OpaqueFunction: {
        return std::visit(
            [&]<class P>(const P& p) -> bool {
              if constexpr (std::is_same_v<P, an::Function> ||
                            std::is_same_v<P, an::OpaqueFunction>) {
                // kReturnsScalar is tested first, so it wins when both flags are set. With neither
                // flag the inputs decide, and a function with no inputs passes.
                if (p.options.flags & FunctionOptions::kReturnsScalar) return true;
                if (p.options.flags & FunctionOptions::kChangesLength) return false;
                for (const ExprIR& in : p.inputs)
                  if (!single_value_impl(in.node(), arena)) return false;
                return true;
              } else {
                return false;
              }
            },
            e.v);
      }
      default:
        return false;
    }
  }
}

bool single_value_impl(Node node, const NodeArena<ExprNode>& arena) {
  return stack_guard([&] { return single_value_loop(node, arena); });
}

// One node of the partitionable check. Operands that may not hold an aggregation are searched
// whole, unless the node lies under such an operand already (`agg_free`), which keeps deep trees
// linear. `operands_agg_free` tells whether the node's inputs are known to hold no aggregation.
bool partitionable_node(const ExprNode& e, const NodeArena<ExprNode>& arena, bool agg_free,
                        bool& operands_agg_free) {
  // A node taken from the aggregation-free stack skips the search, as an ancestor's search has
  // covered its whole subtree.
  auto free_of_aggs = [&](Node n) { return agg_free || !contains_agg(n, arena); };
  // Cast and Agg keep this inherited value, so an Agg directly below them is judged by its own
  // kind instead of being refused outright.
  operands_agg_free = agg_free;
  switch (e.kind()) {
    case ExprNodeKind::Column:
    case ExprNodeKind::Cast:
    case ExprNodeKind::Len:
      return true;
    case ExprNodeKind::Literal:
      return is_one_value_literal(*e.get_if<an::Literal>());
    case ExprNodeKind::BinaryOp: {
      const auto& b = *e.get_if<an::BinaryOp>();
      // True here holds only together with a true return, which proves both operands free; on
      // false the caller stops and does not use it.
      operands_agg_free = true;
      return free_of_aggs(b.left) && free_of_aggs(b.right);
    }
    case ExprNodeKind::Agg: {
      const Aggregation& a = e.get_if<an::Agg>()->agg;
      switch (a.kind) {
        case AggregationKind::Min:
        case AggregationKind::Max:
        case AggregationKind::First:
        case AggregationKind::Last:
        case AggregationKind::Sum:
          return true;
        case AggregationKind::Count:
          return a.flag;
        default:
          return false;
      }
    }
    case ExprNodeKind::Ternary: {
      const auto& t = *e.get_if<an::Ternary>();
      operands_agg_free = true;
      return free_of_aggs(t.condition) && free_of_aggs(t.if_true) && free_of_aggs(t.if_false);
    }
    case ExprNodeKind::Function: {
      const auto& f = *e.get_if<an::Function>();
      operands_agg_free = true;
      // ElementWise is matched exactly and a second input is refused, so a two-argument function
      // fails even when both arguments are plain columns.
      return f.options.collect_groups == ApplyKind::ElementWise && f.inputs.size() == 1 &&
             free_of_aggs(f.inputs[0].node());
    }
    default:
      return false;
  }
}

}  // namespace

bool elementwise_step(const ExprNode& e, NodeStack& stack) {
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
      ok = is_one_value_literal(*e.get_if<an::Literal>());
      break;
    case ExprNodeKind::Function:
      ok = options_are_elementwise(e.get_if<an::Function>()->options);
      break;
    case ExprNodeKind::OpaqueFunction:
      ok = options_are_elementwise(e.get_if<an::OpaqueFunction>()->options);
      break;
    // An Agg, a Len or a Window ends here, so one such node reached by the walk makes the whole
    // tree fail the element-wise checks.
    default:
      ok = false;
  }
  if (ok) expr_node_push_inputs(e, stack);
  return ok;
}

bool tree_is_elementwise(Node node, const NodeArena<ExprNode>& arena) {
  return walk_elementwise(node, arena, kNever, kNever);
}

bool all_elementwise(std::span<const ExprIR> exprs, const NodeArena<ExprNode>& arena) {
  for (const ExprIR& e : exprs)
    if (!tree_is_elementwise(e.node(), arena)) return false;
  return true;
}

bool elementwise_without_list_length(Node node, const NodeArena<ExprNode>& arena) {
  return walk_elementwise(node, arena, is_list_length, kNever);
}

bool elementwise_without_categorical_cast(Node node, const NodeArena<ExprNode>& arena) {
  return walk_elementwise(node, arena, kNever, is_categorical_cast);
}

bool returns_single_value(Node node, const NodeArena<ExprNode>& arena) {
  return single_value_impl(node, arena);
}

ElementwiseProjection check_elementwise_projection(std::span<const ExprIR> exprs,
                                                   const NodeArena<ExprNode>& arena,
                                                   NodeStack& stack) {
  bool uses_column = false;
  stack.clear();
  for (const ExprIR& ir : exprs) {
    stack.push_back(ir.node());
    while (!stack.empty()) {
      const ExprNode& e = arena.get(stack.back());
      stack.pop_back();
      if (is_list_length(e) || !elementwise_step(e, stack)) {
        // Inputs of earlier nodes may still wait here; they are dropped so that the lent stack
        // comes back empty. Columns seen before the failure do not count.
        stack.clear();
        return {false, false};
      }
      if (e.kind() == ExprNodeKind::Column) uses_column = true;
    }
  }
  return {true, uses_column};
}

bool agg_is_partitionable(Node node, const NodeArena<ExprNode>& arena) {
  const ExprNode& root = arena.get(node);
  if (root.kind() == ExprNodeKind::Len) return true;
  // The root must be the aggregation itself: sum(a) + 1 has a BinaryOp root and fails, and so does
  // an Alias over sum(a).
  if (root.kind() != ExprNodeKind::Agg) return false;
  // Nodes whose subtrees are known to hold no aggregation wait on `agg_free`, the others on
  // `pending`; the order of visiting does not change the answer.
  NodeStack pending{node};
  NodeStack agg_free;
  while (!pending.empty() || !agg_free.empty()) {
    // For sum(a + b * c), the sum and then the addition come from pending. Testing the addition
    // searches a and b * c once, after which both go to agg_free, and b * c is accepted from there
    // without searching b and c again.
    const bool from_free = !agg_free.empty();
    NodeStack& from = from_free ? agg_free : pending;
    const ExprNode& e = arena.get(from.back());
    from.pop_back();
    bool operands_free = false;
    if (!partitionable_node(e, arena, from_free, operands_free)) return false;
    expr_node_push_inputs(e, operands_free ? agg_free : pending);
  }
  return true;
}

bool all_partitionable(std::span<const ExprIR> exprs, const NodeArena<ExprNode>& arena) {
  for (const ExprIR& e : exprs)
    if (!agg_is_partitionable(e.node(), arena)) return false;
  return true;
}

bool contains_agg(Node node, const NodeArena<ExprNode>& arena) {
  // The node itself counts, so an Agg at the root gives true at once.
  NodeStack stack{node};
  while (!stack.empty()) {
    const ExprNode& e = arena.get(stack.back());
    stack.pop_back();
    if (e.kind() == ExprNodeKind::Agg) return true;
    expr_node_push_inputs(e, stack);
  }
  return false;
}

}  // namespace vexil::plan
