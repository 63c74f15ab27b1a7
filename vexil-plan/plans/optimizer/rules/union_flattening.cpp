/// Union flattening rule.
#include "vexil-plan/plans/optimizer/rules/union_flattening.h"

#include <algorithm>
#include <vector>

namespace vexil::plan {

// Splices each child's inputs in at the child's own position, so row order is kept: Union[A,
// Union[B, C], D] becomes Union[A, B, C, D].
Result<std::optional<IR>> UnionFlatteningRule::rewrite_plan(NodeArena<IR>& ir_arena,
                                                            NodeArena<ExprNode>&, Node node) {
  const auto* u = ir_arena.get(node).get_if<ir::Union>();
  if (!u || u->inputs.empty()) return std::optional<IR>();
  // At least one child must lack the mark set below, or nothing happens; once one does, marked
  // children are spliced as well.
  const bool any = std::any_of(u->inputs.begin(), u->inputs.end(), [&](Node in) {
    const auto* child = ir_arena.get(in).get_if<ir::Union>();
    return child && !child->options.flattened_by_opt;
  });
  if (!any) return std::optional<IR>();
  std::vector<Node> inputs;
  inputs.reserve(u->inputs.size() * 2);
  for (Node in : u->inputs) {
    if (const auto* child = ir_arena.get(in).get_if<ir::Union>()) {
      inputs.insert(inputs.end(), child->inputs.begin(), child->inputs.end());
    } else {
      inputs.push_back(in);
    }
  }
  UnionOptions options = u->options;
  // Marks the result so that a parent Union does not take it as a reason to rewrite.
  options.flattened_by_opt = true;
  return std::optional<IR>(IR{ir::Union{std::move(inputs), std::move(options)}});
}

}  // namespace vexil::plan
