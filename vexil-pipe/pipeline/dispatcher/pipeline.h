/// PipeLine and SinkSlot, their constructors, and the driver that runs a query's pipelines to one
/// DataFrame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-pipe/operators/operator.h"
#include "vexil-pipe/operators/sink.h"
#include "vexil-pipe/operators/source.h"
#include "vexil-pipe/pipeline/dispatcher/drive_operator.h"

namespace vexil::pipe {

/// How many PipeLines still have to deliver into one sink. PipeLines that feed one sink hold the
/// same cell; only the driving thread reads and changes it.
struct SinkCount {
  uint32_t count = 0;
};
using SinkCountRef = std::shared_ptr<SinkCount>;

/// One sink stage of a PipeLine: fork k of its sink for thread slot k; it takes the chunks after
/// the operators before `operator_end` (from the previous slot's end).
struct SinkSlot {
  std::vector<PipeSinkPtr> forks;
  SinkCountRef shared_count;
  size_t operator_end = 0;
  /// The cell's count when the slot was made.
  uint32_t initial_count = 0;
};

/// A runnable pipeline: sources polled one after the other, one operator row per thread slot,
/// and its sink stages. Runs once: the driver takes its slots and sources out.
struct PipeLine {
  std::vector<PipeSourcePtr> sources;
  OperatorRows operators;
  std::vector<SinkSlot> sink_slots;
  bool verbose = false;
};

/// Builds a PipeLine whose row k holds `fork(k)` of every operator, for every WorkerPool thread
/// slot; the given operators are released.
PipeLine new_pipeline(std::vector<PipeSourcePtr> sources, std::vector<PipeOperatorPtr> operators,
                      std::vector<SinkSlot> sink_slots, bool verbose);
/// Builds a SinkSlot of `fork(k)` of `sink` for every WorkerPool thread slot; `sink` is released.
SinkSlot new_sink_slot(PipeSinkPtr sink, SinkCountRef count, size_t operator_end);
/// Builds a PipeLine with one sink slot after all operators, fed by this pipeline alone.
PipeLine new_simple_pipeline(std::vector<PipeSourcePtr> sources, std::vector<PipeOperatorPtr> operators,
                             PipeSinkPtr sink, bool verbose);
/// Makes `source` the pipeline's only source.
void replace_sources(PipeLine& pipeline, PipeSourcePtr source);

/// Returns the text form of a pipeline: the kind names of its first source, then per sink slot
/// the operators of its range and its sink, joined by " -> " ("csv -> fast_projection ->
/// parquet_sink").
std::string pipeline_text(const PipeLine& pipeline);
/// Returns the texts of `pipelines` as a list: "[" + texts joined by ", " + "]".
std::string pipeline_list_text(const std::vector<PipeLine>& pipelines);

/// Runs a query's pipelines with a fresh RunState (the input frame is not read): prints "RUN
/// STREAMING PIPELINE" and the pipeline list to standard error when verbose, then
/// `execute_pipelines`.
Result<DataFrame> run_streaming_pipelines(std::vector<PipeLine> pipelines, DataFrame input,
                                          const SchemaRef& schema = nullptr);

/// Runs the last PipeLine of `pipelines` first and follows what its sink hands back until a frame
/// results: a stage's frame feeds the next stage of its PipeLine in parts, a result source is
/// pulled empty and its frames stacked (none gives an empty frame of `schema`, when given). An
/// empty list is a broken invariant.
Result<DataFrame> execute_pipelines(const expr::RunState& state, std::vector<PipeLine>& pipelines,
                                    const SchemaRef& schema = nullptr);

/// Runs `pipeline` through all its sink slots and finishes its last sink; other PipeLines that
/// feed the same sink are taken from the end of `queue` and merged in.
Result<SinkOutput> run_pipeline(PipeLine pipeline, PipeContext& context, std::vector<PipeLine>& queue);

/// The core loop of `run_pipeline`: returns the count left in the last slot's cell and the merged,
/// unfinished sink of the last slot.
Result<std::pair<uint32_t, PipeSinkPtr>> run_stages(PipeLine& pipeline, PipeContext& context,
                                                    std::vector<PipeLine>& queue);

}  // namespace vexil::pipe
