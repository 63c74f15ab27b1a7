/// The ordered memory sink.
#include "vexil-pipe/executors/sinks/ordered.h"

#include <algorithm>

#include "vexil-core/frame/stack.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil::pipe {

// Gathers a pipeline's chunks in memory and returns them as one frame in source order. Each fork
// appends on its own, merge_from pools the batches, and finish sorts again before stacking, since
// a sink that never merged still holds them in arrival order.
void sort_by_chunk_no(std::vector<ChunkBatch>& chunks) {
  std::stable_sort(chunks.begin(), chunks.end(), [](const ChunkBatch& a, const ChunkBatch& b) {
    return a.chunk_no < b.chunk_no;
  });
}

Result<DataFrame> stack_chunk_frames(std::vector<ChunkBatch> chunks) {
  std::vector<DataFrame> frames;
  frames.reserve(chunks.size());
  for (ChunkBatch& c : chunks) frames.push_back(std::move(c.frame));
  return accumulate_frames_vertical(std::move(frames));
}

Result<SinkProgress> OrderedPipeSink::push_chunk(const PipeContext&, ChunkBatch chunk) {
  // Every fork may keep one empty chunk, so a merged list can hold several; they add no rows.
  if (chunk.frame.height() > 0 || batches_.empty()) batches_.push_back(std::move(chunk));
  return SinkProgress::CanHaveMoreInput;
}

void OrderedPipeSink::merge_from(PipeSink& other) {
  auto* o = dynamic_cast<OrderedPipeSink*>(&other);
  VEXIL_ASSERT(o != nullptr, "an ordered sink merges forks of its own kind");
  for (ChunkBatch& c : o->batches_) batches_.push_back(std::move(c));
  o->batches_.clear();
  // The stable sort puts this sink's batches before the other's where chunk numbers are equal.
  sort_by_chunk_no(batches_);
}

Result<SinkOutput> OrderedPipeSink::finish(const PipeContext&) {
  if (batches_.empty()) return SinkOutput::frame(frame_empty_from_schema(*schema_));
  // A moved-from vector has no guaranteed content, hence the clear that follows.
  std::vector<ChunkBatch> chunks = std::move(batches_);
  batches_.clear();
  sort_by_chunk_no(chunks);
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, stack_chunk_frames(std::move(chunks)));
  return SinkOutput::frame(std::move(out));
}

}  // namespace vexil::pipe
