/// Collecting a lazy query: lower, optimise, plan physically and run in memory.
#pragma once

#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-lazy/frame.h"

namespace vexil::lazy {

/// Lowers and optimises the frame's plan, builds the ExecNode tree, releases both arenas, then runs
/// the root once with a fresh RunState and returns its frame. Every error on the way is returned
/// unchanged. Plans that ask for the streaming conversion fail until the streaming engine exists.
Result<DataFrame> collect_lazy(LazyFrame frame);

}  // namespace vexil::lazy
