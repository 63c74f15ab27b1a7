/// The chunk combiner of the file sinks' writer threads.
#include "vexil-pipe/operators/chunk_combiner.h"

#include "vexil-core/frame/stack.h"
#include "vexil-error/panic.h"

namespace vexil::pipe {

// Collects small frames until they are worth writing; finish hands out the rest. With a target of
// 100 bytes, a frame of 30 first pushes out a held one of 50, since 30 > 25, and is then held
// itself.
std::vector<DataFrame> ChunkCombiner::add(DataFrame next) {
  std::vector<DataFrame> out;
  if (pending_ && frame_estimated_size(next) > target_bytes_ / 4) {
    out.push_back(std::move(*pending_));
    // A moved-from optional still has a value; without the reset the stack below would use the
    // emptied frame.
    pending_.reset();
  }
  if (pending_) {
    if (!frame_vstack(*pending_, next)) panic("These are chunks from the same dataframe");
  } else {
    pending_ = std::move(next);
  }
  if (frame_estimated_size(*pending_) > target_bytes_) {
    out.push_back(std::move(*pending_));
    pending_.reset();
  }
  return out;
}

std::optional<DataFrame> ChunkCombiner::finish() {
  std::optional<DataFrame> out = std::move(pending_);
  pending_.reset();
  return out;
}

}  // namespace vexil::pipe
