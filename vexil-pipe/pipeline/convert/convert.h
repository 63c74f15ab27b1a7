/// The conversions of plan nodes into the sources, operators and sinks of a pipeline, and the
/// assembly of one branch into a PipeLine.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-pipe/executors/sinks/joins/setup.h"
#include "vexil-pipe/expressions/pipe_expr.h"
#include "vexil-pipe/operators/operator.h"
#include "vexil-pipe/operators/sink.h"
#include "vexil-pipe/operators/source.h"
#include "vexil-pipe/pipeline/dispatcher/pipeline.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::pipe {

/// Sinks shared by several branches of one query, by plan node; owned by the construction.
using SinkCache = absl::flat_hash_map<uint64_t, PipeSinkPtr>;

/// One sink of a branch: after how many of the branch's operators it takes the chunks, its plan
/// node, and the cell counting the pipelines that feed it.
struct SinkEntry {
  size_t operator_offset = 0;
  plan::Node node;
  SinkCountRef count;
};

/// Plans every expression over `schema`, in order; the first error ends the list.
Result<std::vector<PipeExprRef>> pipe_exprs_for(std::span<const plan::ExprIR> exprs,
                                                const plan::NodeArena<plan::ExprNode>& arena,
                                                const SchemaRef& schema);

/// Returns the positions in `schema` of the sort keys' columns (each key's first column reference
/// met depth first), in key order; a name the schema lacks is ColumnNotFound "unable to find column
/// {:?}; valid columns: {:?}".
Result<std::vector<size_t>> sort_key_positions(std::span<const plan::ExprIR> keys,
                                               const plan::NodeArena<plan::ExprNode>& arena,
                                               const Schema& schema);

/// Returns the operator of a plan node that the streaming walk classed as an operator: filter,
/// projection (Select), hstack (HStack), fast projection (SimpleProjection), function
/// (MapFunction) or the pass-through "union". Any other node is an internal error "operator {} not
/// (yet) supported".
Result<PipeOperatorPtr> operator_for_node(plan::Node node, const plan::NodeArena<plan::IR>& plans,
                                          const plan::NodeArena<plan::ExprNode>& exprs);

/// Returns the source of a Scan or DataFrameScan node. A CSV scan's predicate adds a filter
/// operator to `operators` when `apply_pushdown` is set; a Parquet scan's goes to its readers
/// whatever `apply_pushdown` says; a frame scan keeps the columns of its output schema when it is
/// set.
Result<PipeSourcePtr> source_for_node(const plan::IR& node, std::vector<PipeOperatorPtr>& operators,
                                      const plan::NodeArena<plan::ExprNode>& exprs, bool apply_pushdown,
                                      bool verbose);

/// Returns the sink of a plan node that ends a pipeline, built on its input's schema: a memory Sink
/// becomes the ordered sink, a file Sink the file sink of its format, a Slice the slice sink; sorts,
/// group-bys, distincts come with their sinks, a Join with its build sink, which takes the join's
/// placeholder from `callbacks`. A node of no sink kind is an internal error "{} not implemented".
Result<PipeSinkPtr> sink_for_node(plan::Node node, const plan::NodeArena<plan::IR>& plans,
                                  const plan::NodeArena<plan::ExprNode>& exprs, const JoinCallbacks& callbacks = {});

/// Returns one source reading the inputs of a union of scans in order (a rechunk over a scan is
/// read as the scan). When all CSV members carry the same predicate (or none does), the first
/// member's adds the one filter operator; otherwise each member filters its own chunks.
Result<PipeSourcePtr> union_input_sources(std::span<const plan::Node> inputs,
                                          const plan::NodeArena<plan::IR>& plans,
                                          std::vector<PipeOperatorPtr>& operators,
                                          const plan::NodeArena<plan::ExprNode>& exprs,
                                          bool verbose);

/// Builds one PipeLine from a branch: a source per source node, the sources' filters before the
/// given operators, and a sink slot per entry (a sink fed by several pipelines is made once and
/// shared through `cache`; a join's build sink takes its placeholder from `callbacks`). The first error of a
/// conversion is returned; nothing half-built stays.
Result<PipeLine> assemble_pipeline(std::span<const plan::Node> sources, std::vector<PipeOperatorPtr> operators,
                                   std::vector<SinkEntry> sinks, const plan::NodeArena<plan::IR>& plans,
                                   const plan::NodeArena<plan::ExprNode>& exprs, bool verbose, SinkCache& cache,
                                   const JoinCallbacks& callbacks = {});

/// Returns the name of an IR kind ("Scan", "Sort", ...), for messages.
std::string_view ir_kind_name(plan::IRKind kind);

}  // namespace vexil::pipe
