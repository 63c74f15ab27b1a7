/// Pipeline tree checks and branch splits.
#include "vexil-pipe/pipeline/convert/tree.h"

#include <absl/container/flat_hash_set.h>

namespace vexil::pipe {

// Checks that a collected tree's branches fit together, and reads a branch's Sink steps from
// either end: the split scans backward for the last one, the lookup forward for the first.
bool is_valid_tree(const PipelineTree& tree) {
  if (tree.empty()) return false;
  uint32_t splits = 0;
  for (const Branch& b : tree) splits += b.split_count;
  // A tree of three branches passes with split counts 2, 0 and 0: 3 - 1 = 2.
  if (static_cast<uint32_t>(tree.size() - 1) != splits) return false;
  // Filled over the whole tree before a probe is looked up, since the matching step may stand in a
  // later branch.
  absl::flat_hash_set<uint64_t> steps;
  for (const Branch& b : tree) {
    for (const PipelineNode& s : b.operators_sinks) {
      if (s.kind == PipelineNode::Kind::Sink || s.kind == PipelineNode::Kind::Operator) steps.insert(s.node.idx);
    }
  }
  for (const Branch& b : tree) {
    for (const PipelineNode& s : b.operators_sinks) {
      if (s.kind == PipelineNode::Kind::JoinProbe && !steps.contains(s.node.idx)) return false;
    }
  }
  return true;
}

Branch branch_split(const Branch& branch) {
  Branch out;
  out.execution_id = branch.execution_id;
  out.split_count = branch.split_count;
  out.streamable = branch.streamable;
  const auto& steps = branch.operators_sinks;
  // For steps Operator, Sink, Operator, Sink, Operator the copy starts at index 3 and holds two
  // steps.
  for (size_t i = steps.size(); i-- > 0;) {
    if (steps[i].kind == PipelineNode::Kind::Sink) {
      out.operators_sinks.assign(steps.begin() + static_cast<std::ptrdiff_t>(i), steps.end());
      break;
    }
  }
  return out;
}

std::optional<plan::Node> branch_first_sink(const Branch& branch) {
  for (const PipelineNode& s : branch.operators_sinks) {
    if (s.kind == PipelineNode::Kind::Sink) return s.node;
  }
  return std::nullopt;
}

}  // namespace vexil::pipe
