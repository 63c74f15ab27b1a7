/// The slice sink.
#include "vexil-pipe/executors/sinks/slice.h"

#include "vexil-core/frame/rows.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-pipe/executors/sinks/ordered.h"

namespace vexil::pipe {

SlicePipeSink::SlicePipeSink(int64_t offset, uint32_t length, SchemaRef schema)
    : offset_(offset < 0 ? 0 : static_cast<uint64_t>(offset)),
      length_(length),
      store_(std::make_shared<Store>()),
      schema_(std::move(schema)) {
  VEXIL_ASSERT(offset >= 0, "a streamed slice starts at a row, not before the end");
}

Result<SinkProgress> SlicePipeSink::push_chunk(const PipeContext&, ChunkBatch chunk) {
  const uint64_t height = chunk.frame.height();
  std::lock_guard lock(store_->mu);
  if (height == 0 && !store_->chunks.empty()) return SinkProgress::CanHaveMoreInput;
  // The list grows before the count, so a failed allocation leaves both as they were.
  store_->chunks.push_back(std::move(chunk));
  const uint64_t before = store_->rows_seen;
  store_->rows_seen += height;
  const uint64_t end = offset_ + length_;
  if (before <= end) return SinkProgress::CanHaveMoreInput;
  // Rows arrive in any order across forks: only the rows that come before this chunk in chunk
  // order (earlier outputs of the same chunk included) may end the input, or outputs of a lower
  // chunk still on their way would be lost.
  const uint32_t no = store_->chunks.back().chunk_no;
  uint64_t ahead = 0;
  for (size_t i = 0; i + 1 < store_->chunks.size(); ++i) {
    if (store_->chunks[i].chunk_no <= no) ahead += store_->chunks[i].frame.height();
  }
  return ahead > end ? SinkProgress::Finished : SinkProgress::CanHaveMoreInput;
}

Result<SinkOutput> SlicePipeSink::finish(const PipeContext&) {
  std::vector<ChunkBatch> chunks;
  {
    std::lock_guard lock(store_->mu);
    chunks = std::move(store_->chunks);
    store_->chunks.clear();
  }
  if (chunks.empty()) return SinkOutput::frame(frame_empty_from_schema(*schema_));
  sort_by_chunk_no(chunks);
  VEXIL_ASSIGN_OR_RETURN(DataFrame stacked, stack_chunk_frames(std::move(chunks)));
  return SinkOutput::frame(frame_slice(stacked, static_cast<int64_t>(offset_), length_));
}

}  // namespace vexil::pipe
