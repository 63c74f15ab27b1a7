/// Aggregation expressions of a GroupBy node into the streaming group-by's accumulators, and the
/// check of which aggregations the streaming group-by computes exactly as the in-memory one does.
#pragma once

#include "vexil-core/datatypes/schema.h"
#include "vexil-pipe/executors/sinks/group_by/aggregates/accumulator.h"
#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::pipe {

/// What one aggregation hands the sink: its input's logical type (UInt32 for a row count), the
/// expression of its input (null for a row count) and its accumulator template.
struct AggregationInput {
  DataType input_dtype;
  PipeExprRef input_expr;
  GroupAccumulatorPtr accumulator;
};

/// True when the aggregation rooted at `node` (aliases looked through) streams: a row count, or
/// Min, Max, First, Last, Mean, Sum or a count of valid values whose input type the accumulators
/// take with the in-memory result (Min and Max of plain numbers and not of a bare literal; Sum and
/// Mean of numbers and Booleans).
bool can_stream_aggregate(plan::Node node, const plan::NodeArena<plan::ExprNode>& arena,
                          const Schema& input_schema);

/// Converts the aggregation at `node` over `input_schema`; aggregations `can_stream_aggregate`
/// refuses are InvalidOperation.
Result<AggregationInput> accumulator_for_agg(plan::Node node, const plan::NodeArena<plan::ExprNode>& arena,
                                             const SchemaRef& input_schema);

}  // namespace vexil::pipe
