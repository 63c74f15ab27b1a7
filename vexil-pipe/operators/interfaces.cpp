/// The defaults of the pipeline interfaces, the chunk counter and the pass-through operator.
#include <atomic>

#include "vexil-error/panic.h"
#include "vexil-pipe/operators/operator.h"
#include "vexil-pipe/operators/sink.h"
#include "vexil-pipe/operators/source.h"

namespace vexil::pipe {

namespace {
// Backs the pipeline interfaces with one process-wide chunk counter, checked access to the chunks
// of a poll, and panicking defaults for calls that only some operators and sinks answer. The
// pass-through operator hands on a copy of the frame handle under the same number.
std::atomic<uint32_t> g_chunk_counter{0};
}  // namespace

uint32_t chunk_counter_load() { return g_chunk_counter.load(std::memory_order_relaxed); }
// Relaxed order keeps the count exact but orders no other memory access around it.
void chunk_counter_add(uint32_t n) { g_chunk_counter.fetch_add(n, std::memory_order_relaxed); }

std::vector<ChunkBatch>& SourcePoll::chunks() {
  VEXIL_ASSERT(chunks_.has_value(), "an exhausted source has no chunks");
  return *chunks_;
}

Result<OperatorOutcome> PipeOperator::drain() { panic("not implemented"); }

plan::Node PipeSink::join_node_id() const { panic("not implemented"); }

Result<OperatorOutcome> PassPipeOp::process_chunk(const PipeContext&, const ChunkBatch& chunk) {
  return OperatorOutcome::finished(ChunkBatch{chunk.frame, chunk.chunk_no});
}

}  // namespace vexil::pipe
