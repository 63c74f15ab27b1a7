/// The function operator and its slice merging.
#include "vexil-pipe/executors/operators/function.h"

#include <algorithm>

#include "vexil-core/frame/rows.h"
#include "vexil-core/frame/split.h"
#include "vexil-error/macros.h"
#include "vexil-pipe/pipeline/chunk_size.h"
#include "vexil-utils/diagnostics.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

namespace {
// Applies a plan function to chunks, cutting an explode's input into slices queued in `pending_`.
// A call takes one slice, then uses the output height to resize later slices. While the answer is
// "have more output", the caller must pass the same chunk again, because the queued ranges are
// offsets into it. The lower limit of 5 also keeps the slice size from reaching 0, which would
// break the division that counts slices.
constexpr size_t kSmallestSlice = 5;
}  // namespace

std::vector<RowRange> merge_slice_pairs(std::span<const RowRange> ranges) {
  std::vector<RowRange> out;
  out.reserve((ranges.size() + 1) / 2);
  for (size_t i = 0; i < ranges.size(); i += 2) {
    if (i + 1 < ranges.size()) {
      out.emplace_back(ranges[i].first, ranges[i].second + ranges[i + 1].second);
    } else {
      out.push_back(ranges[i]);
    }
  }
  return out;
}

FunctionPipeOp::FunctionPipeOp(std::shared_ptr<const plan::PlanFunction> function)
    : function_(std::move(function)), n_threads_(thread_count()) {}

Result<DataFrame> FunctionPipeOp::apply(DataFrame frame) const {
  return function_->evaluate(std::move(frame));
}

Result<OperatorOutcome> FunctionPipeOp::process_chunk(const PipeContext& context,
                                                      const ChunkBatch& chunk) {
  const DataFrame& frame = chunk.frame;
  if (function_->kind() != plan::PlanFunctionKind::Explode) {
    VEXIL_ASSIGN_OR_RETURN(DataFrame out, apply(frame));
    return OperatorOutcome::finished(ChunkBatch{std::move(out), chunk.chunk_no});
  }
  VEXIL_ASSIGN_OR_RETURN(uint64_t ambient, streaming_chunk_size(frame.width(), n_threads_));
  const size_t h = frame.height();
  // An empty queue means a new chunk. With 128 rows per slice, 1000 rows give 1000 / 128 = 7
  // slices, while 200 rows give 1 and run whole without adapting the size.
  if (pending_.empty()) {
    const size_t n = h / chunk_size_;
    if (n <= 1) {
      VEXIL_ASSIGN_OR_RETURN(DataFrame out, apply(frame));
      return OperatorOutcome::finished(ChunkBatch{std::move(out), chunk.chunk_no});
    }
    for (const RowRange& r : even_split_offsets(h, n)) pending_.push_back(r);
  }
  const RowRange slice = pending_.front();
  VEXIL_ASSIGN_OR_RETURN(
      DataFrame out, apply(frame_slice(frame, static_cast<int64_t>(slice.first), slice.second)));
  // The slice leaves the queue only after the function succeeded.
  pending_.pop_front();
  const uint64_t o = out.height();
  // For h = 1000 and a large `ambient`, an output of 300 rows doubles the size (600 < 1000) and
  // merges six waiting slices into three; an output of 600 halves it.
  if (2 * o < h && 2 * o < ambient) {
    chunk_size_ *= 2;
    const std::vector<RowRange> left(pending_.begin(), pending_.end());
    const std::vector<RowRange> merged = merge_slice_pairs(left);
    pending_.assign(merged.begin(), merged.end());
  } else if (4 * o > h || o > 2 * ambient) {
    // Halving leaves the queued slices as they are, so the smaller size takes effect with the next
    // chunk that is cut.
    const size_t shrunk = chunk_size_ / 2;
    if (shrunk < kSmallestSlice && context.verbose) {
      write_diagnostic(fmt::format(
          "chunk size in 'function operation' shrank to {} and has been set to 5 as lower limit\n",
          shrunk));
    }
    chunk_size_ = std::max(shrunk, kSmallestSlice);
  }
  ChunkBatch batch{std::move(out), chunk.chunk_no};
  if (pending_.empty()) return OperatorOutcome::finished(std::move(batch));
  return OperatorOutcome::have_more_output(std::move(batch));
}

}  // namespace vexil::pipe
