/// The rechunk delay rule.
#include "vexil-plan/plans/optimizer/delay_rechunk.h"

#include <absl/container/inlined_vector.h>

#include "vexil-plan/plans/ir/inputs.h"

namespace vexil::plan {

Result<std::optional<IR>> DelayRechunkRule::rewrite_plan(NodeArena<IR>& ir_arena,
                                                         NodeArena<ExprNode>&, Node node) {
  const auto* g = ir_arena.get(node).get_if<ir::GroupBy>();
  // The GroupBy test comes first so that only group-by indices enter `processed_`. A GroupBy with
  // several keys is recorded too, and later sweeps skip it at once.
  if (g == nullptr || !processed_.insert(node.idx).second || g->keys.size() > 1) {
    return std::optional<IR>();
  }
  absl::InlinedVector<Node, 1> stack{g->input};
  while (!stack.empty()) {
    IR& n = ir_arena.get_mut(stack.back());
    stack.pop_back();
    copy_inputs(n, stack);
    if (auto* scan = n.get_if<ir::Scan>()) {
      scan->file_options.rechunk = false;
      break;
    }
    if (auto* u = n.get_if<ir::Union>()) {
      u->options.rechunk = false;
      break;
    }
    // The inputs of the Join are already on the stack, so leaving the loop is what keeps the scans
    // below it unchanged.
    if (n.kind() == IRKind::Join) break;
  }
  return std::optional<IR>();
}

}  // namespace vexil::plan
