/// The frame source.
#include "vexil-pipe/executors/sources/frame.h"

#include <algorithm>

#include "vexil-core/frame/split.h"
#include "vexil-utils/worker_pool.h"

namespace vexil::pipe {

// Splits an in-memory frame once up front and hands the parts out by moving them, at most one per
// thread each call.
FrameSource::FrameSource(DataFrame frame) : n_threads_(thread_count()) {
  parts_ = frame_split_into_parts(frame, n_threads_, false);
}

Result<SourcePoll> FrameSource::next_batches(const PipeContext&) {
  const uint32_t base = chunk_counter_load();
  const size_t n = std::min(n_threads_, parts_.size() - next_);
  if (n == 0) {
    // Emptying the list and resetting the index together keeps the subtraction above at 0, so
    // further calls report exhaustion again.
    parts_.clear();
    next_ = 0;
    return SourcePoll::exhausted();
  }
  std::vector<ChunkBatch> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(ChunkBatch{std::move(parts_[next_++]), static_cast<uint32_t>(base + emitted_)});
    ++emitted_;
  }
  chunk_counter_add(static_cast<uint32_t>(n));
  return SourcePoll::batches(std::move(out));
}

}  // namespace vexil::pipe
