/// The order-observation pass.
#include "vexil-plan/plans/optimizer/order_observation.h"

#include "vexil-plan/plans/aexpr/properties.h"
#include "vexil-plan/plans/ir/inputs.h"

namespace vexil::plan {
namespace {

// The aggregation must be the top node of the expression. In sum(a) + 1 the top is a BinaryOp, so
// the answer is false and the order counts as read. Kinds not listed are treated the same way.
bool order_free_agg(const ExprIR& e, const NodeArena<ExprNode>& ex) {
  const auto* a = ex.get(e.node()).get_if<an::Agg>();
  if (a == nullptr) return false;
  switch (a->agg.kind) {
    case AggregationKind::Min:
    case AggregationKind::Max:
    case AggregationKind::Median:
    case AggregationKind::NUnique:
    case AggregationKind::Mean:
    case AggregationKind::Quantile:
    case AggregationKind::Sum:
    case AggregationKind::Count:
    case AggregationKind::Std:
    case AggregationKind::Var:
      return true;
    default:
      return false;
  }
}

// Whether the output of a group-by depends on the order of its input rows.
bool group_by_observes_order(const ir::GroupBy& g, const NodeArena<ExprNode>& ex) {
  if (g.apply != nullptr || g.maintain_order) return true;
  if (!all_elementwise(g.keys, ex)) return true;
  for (const ExprIR& a : g.aggs) {
    if (!order_free_agg(a, ex)) return true;
  }
  return false;
}

}  // namespace

void prune_unobserved_order(Node root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena,
                            std::vector<Node>& scratch) {
  scratch.clear();
  scratch.push_back(root);
  // Whoever receives the result sees the order of the root, so the walk starts as observed.
  bool observed = true;
  while (!scratch.empty()) {
    const Node n = scratch.back();
    scratch.pop_back();
    IR& node = ir_arena.get_mut(n);
    copy_inputs(node, scratch);
    switch (node.kind()) {
      case IRKind::Select:
        // Element-wise expressions pass the order through, so the state from above carries on; any
        // other expression may read the order and sets it.
        observed = observed || !all_elementwise(node.get_if<ir::Select>()->expr, expr_arena);
        break;
      case IRKind::HStack:
        observed = observed || !all_elementwise(node.get_if<ir::HStack>()->exprs, expr_arena);
        break;
      case IRKind::Sort: {
        const auto& s = *node.get_if<ir::Sort>();
        // A sort with a row limit decides which rows remain, whoever reads their order.
        if (observed || s.slice.has_value()) {
          // A sort that stays decides its own output order, so its input order matters only for
          // ties, when `maintain_order` is set. Without that, a second sort directly below is cut
          // out.
          observed = s.sort_options.maintain_order;
          break;
        }
        // Cut the sort out: its input moves into this slot and is visited next.
        const Node input = s.input;
        // Takes off the input that `copy_inputs` pushed, since that plan step is about to live in
        // slot `n`.
        if (!scratch.empty()) scratch.pop_back();
        scratch.push_back(n);
        // Parents keep pointing at `n`, which now holds the former input, so none of them needs an
        // edit. `input` had to be read before this, as the swap changes what `s` refers to.
        ir_arena.swap(n, input);
        break;
      }
      case IRKind::GroupBy:
        // Assigned without regard to the old value: a group-by that doesn't maintain order hides
        // its input order from the nodes above.
        observed = group_by_observes_order(*node.get_if<ir::GroupBy>(), expr_arena);
        break;
      case IRKind::Distinct: {
        auto& o = node.get_if<ir::Distinct>()->options;
        if (observed) {
          observed = o.keep_strategy == KeepRule::First || o.keep_strategy == KeepRule::Last ||
                     o.maintain_order;
        } else {
          o.maintain_order = false;
        }
        break;
      }
      case IRKind::Union:
        node.get_if<ir::Union>()->options.maintain_order = observed;
        break;
      default:
        // Unlisted kinds are assumed to read the order. This also resets the state at leaves such
        // as scans, so the next branch taken from the stack doesn't inherit "unobserved" from its
        // sibling.
        observed = true;
        break;
    }
  }
}

}  // namespace vexil::plan
