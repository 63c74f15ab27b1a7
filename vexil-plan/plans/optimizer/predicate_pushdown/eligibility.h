/// Pushdown eligibility: which accumulated predicates may move below a node that filters or
/// computes columns.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <span>
#include <vector>

#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_map.h"

namespace vexil::plan {

/// The answer of `judge_pushdown`.
struct PushVerdict {
  enum class Kind : uint8_t { PushAll, KeepListed, KeepAll };
  Kind kind = Kind::PushAll;
  /// The keys that stay above the node (KeepListed only).
  std::vector<NameStr> keys;
};

/// Output name of a projection -> the input column it merely renames.
using AliasSources = absl::flat_hash_map<NameStr, NameStr, SeededHash, TextEq>;

struct PushJudgement {
  PushVerdict verdict;
  AliasSources alias_sources;
};

/// Decides which predicates of `map` may pass a node with `projections` (its ExprIRs) and
/// `new_predicates` (a Filter's own). A tree that is not element-wise (windows apart) or a strict
/// list get blocks everything; columns the node computes block the predicates reading them; with
/// windows only predicates on columns every window is partitioned by pass. `stack` is scratch.
PushJudgement judge_pushdown(std::span<const ExprIR> projections,
                             std::span<const ExprIR> new_predicates, const PredicateMap& map,
                             const NodeArena<ExprNode>& arena, NodeStack& stack);

/// Walks the tree whose root is on `stack`; returns false when it may not sit above removed rows.
/// Windows narrow `shared_window_keys` to the partition columns all of them share.
bool check_pushable_tree(const NodeArena<ExprNode>& arena, NodeStack& stack, bool& window_seen,
                         NameSet& shared_window_keys);

}  // namespace vexil::plan
