/// Row-count estimates of plan nodes, annotating joins and unions for the streaming planner.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::plan {

/// An exact row count when known, an estimate, and the filter terms met below and not yet folded
/// in.
struct RowEstimate {
  std::optional<uint64_t> known;
  uint64_t estimated = 0;
  uint64_t filters = 0;
};

/// Estimates the rows of `node` under `filters` pending filter terms, writing
/// `rows_left`/`rows_right` of every join and `rows` of every union below. Exact counts come from
/// single-file scans that know theirs and from in-memory frames; each filter term damps an estimate
/// by 0.9; sums and products saturate. `scratch` holds the inputs still to be estimated (left as it
/// was). Never fails for a lowered plan; survives any plan depth.
Result<RowEstimate> estimate_row_counts(Node node, NodeArena<IR>& ir_arena,
                                        const NodeArena<ExprNode>& expr_arena, uint64_t filters,
                                        std::vector<Node>& scratch);

}  // namespace vexil::plan
