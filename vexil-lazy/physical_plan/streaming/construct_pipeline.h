/// Pipeline construction: one pipeline tree into PipeLines, spliced into the plan as a STREAMING
/// map-function node.
#pragma once

#include <optional>

#include "vexil-error/result.h"
#include "vexil-pipe/pipeline/convert/tree.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::lazy {

/// Builds the PipeLines of `tree` (in tree order) and puts a MapFunction node with a pipeline plan
/// function over an empty frame scan into the slot of the tree's top: the final sink's input when
/// that sink is a memory sink the conversion added, else the file sink itself. With `fmt` the
/// function keeps a copy of the replaced plan part for the display. Returns the final sink's Node,
/// or none (plan unchanged) when no branch starts with an IR Sink. Conversion errors are returned
/// unchanged and nothing is placed.
Result<std::optional<plan::Node>> construct_pipeline(const pipe::PipelineTree& tree, plan::NodeArena<plan::IR>& plans,
                                                     plan::NodeArena<plan::ExprNode>& exprs, bool fmt);

}  // namespace vexil::lazy
