/// ChunkCombiner: consecutive frames stacked into fewer, larger ones before they are written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-core/frame/frame.h"

namespace vexil::pipe {

/// Stacks frames that arrive in their final order until their estimated size passes a target. It
/// never reorders, splits or rechunks rows. One thread.
class ChunkCombiner {
 public:
  explicit ChunkCombiner(uint64_t target_bytes) : target_bytes_(target_bytes) {}

  /// Takes `next`; returns the frames to write now, in order: the held frame first when `next` is
  /// above a quarter of the target, then the held frame once it is above the target. Frames of one
  /// pipeline have the same columns; a failed stack is a broken invariant (panic "These are chunks
  /// from the same dataframe").
  std::vector<DataFrame> add(DataFrame next);
  /// Returns the held frame, if any.
  std::optional<DataFrame> finish();

 private:
  std::optional<DataFrame> pending_;
  uint64_t target_bytes_;
};

}  // namespace vexil::pipe
