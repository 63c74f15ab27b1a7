/// The build sink of a Join plan node: which input builds, the key expressions of both sides and
/// the placeholder the probe pipeline holds.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>

#include "vexil-pipe/executors/operators/placeholder.h"
#include "vexil-pipe/operators/sink.h"
#include "vexil-plan/dsl/join_options.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::pipe {

/// The placeholder of each streamed join's probe pipeline, by the join's plan node index; filled by
/// the pipeline construction, read when the join's build sink is made.
using JoinCallbacks = absl::flat_hash_map<uint64_t, PlaceholderRegistryRef>;

/// Whether the join's right input builds (the left input probes): always for a Left join; for
/// Inner and Full joins when the left input has more rows, compared on the exact counts when both
/// inputs carry one, else on the estimates (a tie builds the left input).
bool join_builds_right(const plan::JoinOptions& options);

/// Returns the build sink of the Join at `node` (Inner, Left or Full, without a slice). Key
/// expressions are planned over their input's schema (the first error is returned); each pair of
/// key types must be joinable as in the in-memory join (category maps of one source). A join
/// missing from `callbacks`, another kind or a slice are internal errors.
Result<PipeSinkPtr> join_build_sink_for_node(plan::Node node,
                                             const plan::NodeArena<plan::IR>& plans,
                                             const plan::NodeArena<plan::ExprNode>& exprs,
                                             const JoinCallbacks& callbacks);

}  // namespace vexil::pipe
