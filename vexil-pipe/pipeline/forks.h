/// The per-thread copies of a pipeline's sink and operator chain, and the operators that must be
/// drained.
#pragma once

#include <cstddef>
#include <vector>

#include "vexil-pipe/operators/operator.h"
#include "vexil-pipe/operators/sink.h"

namespace vexil::pipe {

/// Returns `sink.fork(start + k)` for k = 0 .. end - start - 1 (empty when end <= start).
std::vector<PipeSinkPtr> fork_sink_per_thread(const PipeSink& sink, size_t start, size_t end);

/// Returns one chain per thread index from start to end - 1: entry k holds `fork(start + k)` of
/// every operator of `chain`, in chain order (an empty chain gives empty chains).
std::vector<std::vector<PipeOperatorPtr>> fork_chain_per_thread(std::span<const PipeOperatorPtr> chain,
                                                                size_t start, size_t end);

/// Returns the ascending positions of the operators of `chain` whose `needs_drain` answers true.
std::vector<size_t> operators_to_drain(std::span<const PipeOperatorPtr> chain);

}  // namespace vexil::pipe
