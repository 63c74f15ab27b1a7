/// Row-count estimates of plan nodes.
#include "vexil-plan/plans/ir/row_estimates.h"

namespace vexil::plan {

Result<RowEstimate> estimate_row_counts(Node, NodeArena<IR>&, const NodeArena<ExprNode>&, uint64_t,
                                        std::vector<Node>&) {
  return EngineError::invalid_operation("not yet implemented: row-count estimates of plan nodes");
}

}  // namespace vexil::plan
