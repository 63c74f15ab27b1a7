/// Pipeline trees: the branches that the streaming conversion collects from a plan, and the checks
/// and splits the conversion makes on them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-plan/utils/arena.h"

namespace vexil::pipe {

/// One step of a branch: what the plan node becomes in the pipeline.
struct PipelineNode {
  enum class Kind : uint8_t {
    /// Ends a pipeline: a slice, sort, group-by, distinct, sink, or a join seen from its build side.
    Sink,
    /// Transforms chunks: a filter, selection, with-columns, simple projection or map function.
    Operator,
    /// A join seen from its probe side; the join's build sink supplies the operator at run time.
    JoinProbe,
    /// A union whose inputs run as separate branches, each passing its chunks on.
    Union,
  };
  Kind kind;
  plan::Node node;
};

/// One future pipeline: its source nodes and its steps from the node nearest the plan's root down.
struct Branch {
  std::vector<plan::Node> sources;
  std::vector<PipelineNode> operators_sinks;
  /// The number of walk frames popped before the frame that last carried this branch.
  uint32_t execution_id = 0;
  /// How many further branches the joins and unions on this branch's way opened.
  uint32_t split_count = 0;
  bool streamable = false;
};

using PipelineTree = std::vector<Branch>;

/// Returns whether a tree can become pipelines: it has a branch, its branch count is 1 + the sum
/// of the `split_count`s (in 32 bits), and every JoinProbe node also stands in the tree as a step
/// of another kind (the join's build sink).
bool is_valid_tree(const PipelineTree& tree);

/// Returns a branch without sources holding the steps of `branch` from its last Sink step to the
/// end (none without a Sink step), with the same `execution_id`, `split_count` and `streamable`.
Branch branch_split(const Branch& branch);

/// Returns the node of the first Sink step of `branch`, or none.
std::optional<plan::Node> branch_first_sink(const Branch& branch);

}  // namespace vexil::pipe
