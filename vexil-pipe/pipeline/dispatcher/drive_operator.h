/// The operator driver: one batch of chunks through the operator rows into the sink forks, on the
/// WorkerPool, while the next batch is fetched; and the drain of operators that hold output back.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-pipe/operators/operator.h"
#include "vexil-pipe/operators/sink.h"
#include "vexil-pipe/operators/source.h"

namespace vexil::pipe {

/// One operator row per thread slot: fork k of every operator of the pipeline, in pipeline order.
using OperatorRows = std::vector<std::vector<PipeOperatorPtr>>;

/// The outcome of one batch step: `Finished` when a sink fork wants no more input, and the source's
/// answer fetched during the step.
struct BatchStep {
  std::optional<SinkProgress> answer;
  SourcePoll next;
};

/// Pushes chunk k of `chunks` through operators [start, end) of row k into sink fork k, every chunk
/// on its own WorkerPool task, while a further task asks `source` for its next batch. A source
/// error is returned first; otherwise the error of the lowest chunk index (never replaced by another
/// task's `Finished`); otherwise whether a fork finished. `must_drain` is set once an operator that
/// needs draining has finished an input. More chunks than forks or rows is a broken invariant.
Result<BatchStep> process_batch(std::vector<ChunkBatch> chunks, std::span<PipeSinkPtr> sinks,
                                const PipeContext& context, OperatorRows& rows, size_t start,
                                size_t end, PipeSource& source, std::atomic<bool>& must_drain);

/// Returns whether an operator of [start, end) of any row answers true to `needs_drain`.
bool any_needs_drain(const OperatorRows& rows, size_t start, size_t end);

/// Drains the operators of [start, end) that need it, for every row k into sink fork k, on the
/// WorkerPool; their output runs through the rest of the row. Returns the error of the lowest row.
/// Every fork drains its own row: a row count other than the fork count is a broken invariant.
Status drain_operators(std::span<PipeSinkPtr> sinks, const PipeContext& context, OperatorRows& rows,
                       size_t start, size_t end);

/// Walks one chunk depth first through `operators` into `sink`: every output reaches the sink
/// before its operator is asked again. Returns `Finished` at once when the sink finishes.
Result<SinkProgress> walk_operator_row(ChunkBatch chunk, const PipeContext& context,
                                       std::span<PipeOperatorPtr> operators, PipeSink& sink,
                                       std::atomic<bool>& must_drain);

/// Drains, in order, every operator of `operators` that needs it, carrying each output through the
/// operators after it into `sink`. Returns `Finished` when done or when the sink finishes.
Result<SinkProgress> drain_operator_row(const PipeContext& context, std::span<PipeOperatorPtr> operators,
                                        PipeSink& sink);

}  // namespace vexil::pipe
