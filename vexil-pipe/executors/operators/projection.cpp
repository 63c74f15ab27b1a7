/// The projection and hstack operators.
#include "vexil-pipe/executors/operators/projection.h"

#include <unordered_set>

#include "vexil-core/frame/column/column_binary.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-error/macros.h"
#include "vexil-mem-engine/executors/projection.h"

namespace vexil::pipe {

namespace {

// Evaluates the expressions against the unmodified chunk, then either builds a new frame from the
// results or adds them to the chunk's columns. Since evaluation finishes before anything is
// merged, no expression sees another's result. The first failing expression ends the call, and
// both operators keep the chunk number.
Result<std::vector<Column>> evaluate_all(std::span<const PipeExprRef> exprs, const DataFrame& frame,
                                         const PipeContext& context) {
  std::vector<Column> out;
  out.reserve(exprs.size());
  for (const PipeExprRef& e : exprs) {
    VEXIL_ASSIGN_OR_RETURN(Series s, e->evaluate_chunk(frame, context));
    out.push_back(column_from_series(std::move(s)));
  }
  return out;
}

EngineError column_length_mismatch(size_t len, size_t height) {
  return EngineError::shape_mismatch(
      "unable to add a column of length {} to a DataFrame of height {}", len, height);
}

}  // namespace

ProjectionPipeOp::ProjectionPipeOp(std::vector<PipeExprRef> exprs, plan::ProjectionOptions options)
    : exprs_(std::move(exprs)), options_(options) {
  // Kept in the same order as `exprs_`, so that position i of the planned expressions describes
  // result i during assembly.
  planned_.reserve(exprs_.size());
  for (const PipeExprRef& e : exprs_) planned_.push_back(e->eval_expr());
}

Result<OperatorOutcome> ProjectionPipeOp::process_chunk(const PipeContext& context,
                                                        const ChunkBatch& chunk) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> results, evaluate_all(exprs_, chunk.frame, context));
  const bool zero_length = chunk.frame.height() == 0 || chunk.frame.width() == 0;
  VEXIL_ASSIGN_OR_RETURN(
      DataFrame out,
      mem::assemble_projection(chunk.frame, planned_, std::move(results), zero_length, options_));
  // Without broadcasting nothing repeats a short result: a frame of unequal columns is refused.
  for (const Column& c : out.columns()) {
    if (c.len() != out.height()) {
      return EngineError::shape_mismatch(
          "Series length {} doesn't match the DataFrame height of {}", c.len(), out.height());
    }
  }
  return OperatorOutcome::finished(ChunkBatch{std::move(out), chunk.chunk_no});
}

Result<OperatorOutcome> HStackPipeOp::process_chunk(const PipeContext& context,
                                                    const ChunkBatch& chunk) {
  VEXIL_ASSIGN_OR_RETURN(std::vector<Column> computed, evaluate_all(exprs_, chunk.frame, context));
  std::vector<Column> columns = chunk.frame.columns();
  // A frame without columns has no height of its own, so the first computed column sets it:
  // lengths 4 then 1 give height 4, but 1 then 4 is refused.
  size_t height = chunk.frame.width() == 0 ? 0 : columns.front().len();
  bool has_columns = !columns.empty();
  for (Column& c : computed) {
    const size_t len = c.len();
    if (!has_columns) {
      height = len;
      has_columns = true;
    } else if (len != height) {
      // At height 3 with broadcasting, length 1 is repeated to 3 and length 2 is an error.
      if (!options_.should_broadcast || len != 1) return column_length_mismatch(len, height);
      // Height 0 needs its own case because there is no row to repeat into; clearing gives a
      // column of length 0.
      c = height == 0 ? column_clear(c) : column_new_from_index(c, height);
    }
    size_t at = columns.size();
    // The search covers columns added earlier in this loop too, so of two computed columns with
    // one name the later replaces the earlier when broadcasting, and is a duplicate otherwise.
    for (size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name() == c.name()) {
        at = i;
        break;
      }
    }
    if (at == columns.size()) {
      columns.push_back(std::move(c));
    } else if (options_.should_broadcast) {
      columns[at] = std::move(c);
    } else {
      return EngineError::duplicate("column with name '{}' has more than one occurrence", c.name());
    }
  }
  // The unchecked constructor relies on the loop above having made lengths equal and names
  // distinct among the added columns.
  return OperatorOutcome::finished(
      ChunkBatch{frame_new_unchecked(height, std::move(columns)), chunk.chunk_no});
}

}  // namespace vexil::pipe
