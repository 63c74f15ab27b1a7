/// The streaming conversion of an optimised plan: which parts can run as pipelines, grouped into
/// pipeline trees that become pipeline nodes of the plan.
#pragma once

#include <vector>

#include "vexil-error/result.h"
#include "vexil-pipe/pipeline/convert/tree.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::lazy {

/// Returns whether every node of the expression under `node` can be evaluated chunk by chunk:
/// aliases, columns, binary operations, casts, ternaries, literals other than whole columns and
/// ranges, and element-wise or list-wise functions that neither change their input's length nor
/// return one value.
bool expr_is_streamable(plan::Node node, const plan::NodeArena<plan::ExprNode>& exprs);

/// The walk of `mark_streamable` without the construction: the pipeline trees (valid or not) of
/// the plan under `root`, which gets a memory Sink on top when it is no Sink. With `row_estimate`
/// the joins' row counts and estimates are filled in first. Without `allow_partial` a node that
/// cannot stream ends the walk with none.
Result<std::optional<std::vector<pipe::PipelineTree>>> collect_pipeline_trees(plan::Node root,
                                                                             plan::NodeArena<plan::IR>& plans,
                                                                             plan::NodeArena<plan::ExprNode>& exprs,
                                                                             std::vector<plan::Node>& scratch,
                                                                             bool allow_partial, bool row_estimate);

/// Walks the plan from `root` (under a memory Sink added on top when the root is no Sink), groups
/// the nodes the streaming engine can run into pipeline trees, cutting the plan at every node it
/// cannot (with `allow_partial`; without it nothing is converted and the answer is false), and
/// turns each valid tree into a pipeline node in place of the tree's top. Returns whether a
/// pipeline node was placed; the first conversion error is returned. `row_estimate` fills in the
/// row estimates that decide which input of a join builds. Nodes added on the way are appended to
/// `plans`; every existing Node keeps its index.
Result<bool> mark_streamable(plan::Node root, plan::NodeArena<plan::IR>& plans,
                             plan::NodeArena<plan::ExprNode>& exprs, std::vector<plan::Node>& scratch,
                             bool fmt, bool allow_partial, bool row_estimate);

}  // namespace vexil::lazy
