/// ChunkBatch, the process-wide chunk numbers and PipeContext: what flows between and reaches the
/// sources, operators and sinks of a streaming pipeline.
#pragma once

#include <cstdint>

#include "vexil-core/frame/frame.h"
#include "vexil-expr/state/run_state.h"

namespace vexil::pipe {

/// One unit of streamed data: a frame and its position in source order. Chunks are moved, never
/// shared: a sink owns what it is pushed, an operator only reads its input.
struct ChunkBatch {
  DataFrame frame;
  uint32_t chunk_no = 0;
};

/// Returns the current value of the process-wide chunk counter (starts at 0, never reset, wraps
/// at 2^32). A source reads it as the base of a batch's numbers and then adds the number of chunks
/// it emitted with `chunk_counter_add`, so later chunks carry higher numbers.
uint32_t chunk_counter_load();
/// Adds `n` to the chunk counter with one atomic add.
void chunk_counter_add(uint32_t n);

/// What every operation of a running pipeline receives: the run's state (verbose flag, stop flag,
/// shared caches) and the verbose flag of the pipeline being run. Shared read-only by the tasks of
/// a batch.
struct PipeContext {
  const expr::RunState& state;
  bool verbose = false;
};

}  // namespace vexil::pipe
