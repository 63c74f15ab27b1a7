/// The fast projection operator.
#include "vexil-pipe/executors/operators/fast_projection.h"

#include "vexil-error/macros.h"

namespace vexil::pipe {

// Looks the name list up against the stored input schema, not one derived from the chunk, and
// carries the chunk number over unchanged.
Result<OperatorOutcome> FastProjectionPipeOp::process_chunk(const PipeContext&, const ChunkBatch& chunk) {
  VEXIL_ASSIGN_OR_RETURN(DataFrame selected, frame_select_with_schema(chunk.frame, *names_, *input_schema_, false));
  return OperatorOutcome::finished(ChunkBatch{std::move(selected), chunk.chunk_no});
}

}  // namespace vexil::pipe
