/// Passes and rules that answer "nothing to do" until their work lands.
#include "vexil-plan/plans/optimizer/pending_passes.h"

namespace vexil::plan {

Result<std::optional<IR>> count_star(NodeArena<IR>&, NodeArena<ExprNode>&, Node) {
  return std::optional<IR>();
}
void cluster_with_columns(Node, NodeArena<IR>&, NodeArena<ExprNode>&) {}
void prune_unobserved_order(Node, NodeArena<IR>&, NodeArena<ExprNode>&, std::vector<Node>& scratch) {
  scratch.clear();
}

Result<IR> SliceRule::optimize(IR root, NodeArena<IR>&, NodeArena<ExprNode>&) { return root; }

}  // namespace vexil::plan
