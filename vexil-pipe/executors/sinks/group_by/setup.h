/// GroupBy and Distinct plan nodes into hash group-by sinks.
#pragma once

#include "vexil-pipe/executors/sinks/group_by/group_by_sink.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::pipe {

/// The sink of a GroupBy node: the integer-key sink for one key of physical type UInt32, UInt64,
/// Int8, Int16, Int32 or Int64, the String-key sink for one String key, else (and always with
/// VEXIL_STREAMING_GB2=1) the generic sink.
Result<PipeSinkPtr> group_by_sink_for_node(const plan::ir::GroupBy& node, const SchemaRef& input_schema,
                                           const plan::NodeArena<plan::ExprNode>& exprs);

/// The generic sink of a Distinct node: keys are the subset (every column without one), the other
/// columns are kept by First (keep First or Any) or Last. Its result lists the subset first; the
/// caller puts the columns back into the input's order.
Result<PipeSinkPtr> distinct_group_by_sink(const plan::ir::Distinct& node, const SchemaRef& input_schema);

}  // namespace vexil::pipe
