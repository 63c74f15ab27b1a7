/// Collecting a lazy query: lower, optimise (with the streaming conversion when asked), plan
/// physically and run; and the streaming collect into a file sink.
#pragma once

#include <string_view>
#include <vector>

#include "vexil-core/frame/frame.h"
#include "vexil-error/result.h"
#include "vexil-io/parquet/write/options.h"
#include "vexil-lazy/frame.h"

namespace vexil::lazy {

/// Lowers `plan` into `arenas` and optimises it under `flags`; with the streaming bit set, the
/// streamable parts then become pipeline nodes (partial conversion allowed; the display copy only
/// with `fmt`). Returns the root Node, whose slot may now hold a pipeline node.
Result<plan::Node> optimize(plan::QueryPlan plan, OptFlags flags, Arenas& arenas, std::vector<plan::Node>& scratch,
                            bool fmt);

/// Optimises the frame's plan, builds the ExecNode tree, releases both arenas, then runs the root
/// once with a fresh RunState and returns its frame. Every error on the way is returned unchanged;
/// a run that succeeded once the call was asked to stop fails with ComputeError "query
/// interrupted".
Result<DataFrame> collect_lazy(LazyFrame frame);

/// The streaming collect: wraps the plan in a Sink node with `payload`, sets the streaming bit and
/// runs the query, which must stream whole. A file payload the conversion could not take fails
/// with the physical planner's file-sink error; a memory payload with ComputeError "cannot run the
/// whole query in a streaming order; use `{alternative}` instead".
Status sink(LazyFrame frame, plan::SinkTarget payload, std::string_view alternative);

/// Streams the frame's query into the Parquet file `path` ("collect().write_parquet()" is the
/// alternative named when it cannot stream).
Status sink_parquet(LazyFrame frame, std::string_view path, io::ParquetWriteOptions options);

}  // namespace vexil::lazy
