/// The filter operator.
#include "vexil-pipe/executors/operators/filter.h"

#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil::pipe {

// Evaluates the predicate into a mask, insists that the mask is Boolean, and only then selects
// rows. The operator wraps this and puts the kept rows back under the chunk's number, passing on
// any error.
Result<DataFrame> filter_chunk(const PipeExpr& predicate, const DataFrame& frame,
                               const PipeContext& context) {
  VEXIL_ASSIGN_OR_RETURN(Series mask, predicate.evaluate_chunk(frame, context));
  Result<const BooleanColumn*> bits = series_as_boolean(mask);
  // The downcast error is replaced by one naming the mask's actual type, so an integer predicate
  // is refused, not read as truth values.
  if (!bits) {
    return EngineError::compute("filter predicate must be of type `Boolean`, got `{}`",
                                mask.dtype().display());
  }
  return frame_filter_sequential(frame, **bits);
}

Result<OperatorOutcome> FilterPipeOp::process_chunk(const PipeContext& context,
                                                    const ChunkBatch& chunk) {
  VEXIL_ASSIGN_OR_RETURN(DataFrame kept, filter_chunk(*predicate_, chunk.frame, context));
  return OperatorOutcome::finished(ChunkBatch{std::move(kept), chunk.chunk_no});
}

}  // namespace vexil::pipe
