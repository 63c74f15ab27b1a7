/// ExprNode input order.
#include "vexil-plan/plans/aexpr/expr_inputs.h"

#include <algorithm>
#include <type_traits>

namespace vexil::plan {
namespace {

// Makes room for `n` more Nodes, growing geometrically (a plain reserve to the exact size would make
// deep walks quadratic).
template <class Stack>
void reserve_more(Stack& stack, size_t n) {
  const size_t need = stack.size() + n;
  // At least doubles the capacity when it grows. With 8 of 8 slots used and n = 3, need is 11 and
  // the reserve is 16; with n = 20, need is 28 and wins over 16. An unallocated stack starts at 8
  // or more.
  if (need > stack.capacity()) stack.reserve(std::max({stack.capacity() * 2, need, size_t{8}}));
}

// Pushes the inputs of one node, last input first; room for each group is made in one step.
template <class Stack>
void push_inputs(const ExprNode& e, Stack& stack) {
  // The stack is popped from the back, so pushing in reverse makes a walk meet the inputs in their
  // own order.
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, an::Explode> || std::is_same_v<P, an::Alias> ||
                      std::is_same_v<P, an::Cast> || std::is_same_v<P, an::Sort>) {
          stack.push_back(p.input);
        } else if constexpr (std::is_same_v<P, an::BinaryOp>) {
          reserve_more(stack, 2);
          stack.push_back(p.right);
          stack.push_back(p.left);
        } else if constexpr (std::is_same_v<P, an::Gather>) {
          reserve_more(stack, 2);
          stack.push_back(p.index);
          stack.push_back(p.input);
        } else if constexpr (std::is_same_v<P, an::Filter>) {
          reserve_more(stack, 2);
          stack.push_back(p.by);
          stack.push_back(p.input);
        } else if constexpr (std::is_same_v<P, an::Ternary>) {
          reserve_more(stack, 3);
          // Pops as if_true, if_false, condition: the condition is the last input, not the first.
          stack.push_back(p.condition);
          stack.push_back(p.if_false);
          stack.push_back(p.if_true);
        } else if constexpr (std::is_same_v<P, an::Slice>) {
          reserve_more(stack, 3);
          stack.push_back(p.length);
          stack.push_back(p.offset);
          stack.push_back(p.input);
        } else if constexpr (std::is_same_v<P, an::SortBy>) {
          reserve_more(stack, p.by.size() + 1);
          // For keys [a, b] this pushes b, a and then the input, which pops as input, a, b.
          for (auto it = p.by.rbegin(); it != p.by.rend(); ++it) stack.push_back(*it);
          stack.push_back(p.input);
        } else if constexpr (std::is_same_v<P, an::Agg>) {
          // The quantile is itself an expression and is pushed for this kind only; it pops after
          // the aggregated input. The other kinds push one node, for which push_back's own growth
          // is enough.
          if (p.agg.kind == AggregationKind::Quantile) {
            reserve_more(stack, 2);
            stack.push_back(p.agg.quantile);
          }
          stack.push_back(p.agg.input);
        } else if constexpr (std::is_same_v<P, an::Function> ||
                             std::is_same_v<P, an::OpaqueFunction>) {
          reserve_more(stack, p.inputs.size());
          for (auto it = p.inputs.rbegin(); it != p.inputs.rend(); ++it) stack.push_back(it->node());
        } else if constexpr (std::is_same_v<P, an::Window>) {
          // The two extra slots are for the function and the optional ordering; without an
          // ordering one stays unused. Pops as function, partition keys in order, then the
          // ordering.
          reserve_more(stack, p.partition_by.size() + 2);
          if (p.order_by) stack.push_back(p.order_by->first);
          for (auto it = p.partition_by.rbegin(); it != p.partition_by.rend(); ++it) {
            stack.push_back(*it);
          }
          stack.push_back(p.function);
        } else {
          // Leaves push nothing. A payload type added to ExprNode without a branch above fails to
          // compile here, instead of having its inputs silently skipped.
          static_assert(std::is_same_v<P, an::Column> || std::is_same_v<P, an::Literal> ||
                        std::is_same_v<P, an::Len>);
        }
      },
      e.v);
}

}  // namespace

// Both entry points append: entries already on the stack stay beneath the new ones, so a walk can
// reuse one stack across nodes.
void expr_node_push_inputs(const ExprNode& e, NodeStack& stack) { push_inputs(e, stack); }
void expr_node_collect_inputs(const ExprNode& e, std::vector<Node>& stack) {
  push_inputs(e, stack);
}

}  // namespace vexil::plan
