/// Per-thread forks of sinks and operator chains.
#include "vexil-pipe/pipeline/forks.h"

namespace vexil::pipe {

// The index handed to fork is the thread slot and not the position in the result: with start 2 and
// end 4, entry 0 is fork(2).
std::vector<PipeSinkPtr> fork_sink_per_thread(const PipeSink& sink, size_t start, size_t end) {
  std::vector<PipeSinkPtr> out;
  for (size_t i = start; i < end; ++i) out.push_back(sink.fork(i));
  return out;
}

std::vector<std::vector<PipeOperatorPtr>> fork_chain_per_thread(std::span<const PipeOperatorPtr> chain,
                                                                size_t start, size_t end) {
  std::vector<std::vector<PipeOperatorPtr>> out;
  // The outer loop runs over threads, so a row is one thread's whole chain and shares no vector
  // with another row.
  for (size_t i = start; i < end; ++i) {
    std::vector<PipeOperatorPtr> row;
    row.reserve(chain.size());
    for (const PipeOperatorPtr& op : chain) row.push_back(op->fork(i));
    out.push_back(std::move(row));
  }
  return out;
}

// Positions are returned because rows of forks keep the chain's order, so one position finds the
// same operator in whichever row is drained.
std::vector<size_t> operators_to_drain(std::span<const PipeOperatorPtr> chain) {
  std::vector<size_t> out;
  for (size_t i = 0; i < chain.size(); ++i)
    if (chain[i]->needs_drain()) out.push_back(i);
  return out;
}

}  // namespace vexil::pipe
