/// The physical planner: an optimised IR plan becomes a tree of ExecNodes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "absl/container/flat_hash_set.h"

#include "vexil-error/result.h"
#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::mem {

/// Settings handed unchanged down the whole planning recursion.
struct PlannerState {
  /// The expression depth budget (0: no limit).
  uint16_t max_expr_depth = 512;
};

/// Hashes a file path component by component, as path equality compares it.
struct ScanPathHash {
  size_t operator()(const std::filesystem::path& p) const { return std::filesystem::hash_value(p); }
};
using ScanPathSet = absl::flat_hash_set<std::filesystem::path, ScanPathHash>;

/// A path in both sets, looked up by walking the smaller set (the left one on equal sizes); absent when the
/// sets are disjoint.
std::optional<std::filesystem::path> first_common_path(const ScanPathSet& left, const ScanPathSet& right);

/// Plans the subtree under `root`. Every IR node planned is moved out of `plans` (its slot then holds
/// `Invalid`), so the plan must be a tree. Reads no data and runs nothing. The first error met in
/// step order is returned. A visited `Invalid` slot is a broken invariant (panic).
Result<ExecNodePtr> build_exec_tree(plan::Node root, plan::NodeArena<plan::IR>& plans,
                                    const plan::NodeArena<plan::ExprNode>& exprs, const PlannerState& state);

/// Reads the expression depth limit from VEXIL_MAX_EXPR_DEPTH (its parse error is returned) and
/// calls `build_exec_tree`.
Result<ExecNodePtr> build_exec_tree_from_env(plan::Node root, plan::NodeArena<plan::IR>& plans,
                                             const plan::NodeArena<plan::ExprNode>& exprs);

}  // namespace vexil::mem
