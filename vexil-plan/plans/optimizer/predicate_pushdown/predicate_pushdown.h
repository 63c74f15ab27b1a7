/// Predicate pushdown: moves the predicates of Filter nodes as far down the plan as their meaning
/// allows, into the scans where the readers apply them.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-io/predicates.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_map.h"

namespace vexil::plan {

/// A scan predicate planned for evaluation against statistics (built by the expression planner,
/// through the hook below).
class IoPredicate {
 public:
  virtual ~IoPredicate() = default;
  /// The checker that judges a batch by its statistics; none when the predicate cannot.
  virtual const io::StatsChecker* as_stats_checker() const = 0;
};
/// Plans a scan predicate over a schema for statistics checks (hive-partition skipping); answers
/// null when it cannot.
using IoPredicateHook = std::function<std::shared_ptr<const IoPredicate>(
    const ExprIR& predicate, NodeArena<ExprNode>& expr_arena, const Schema& schema)>;

/// The state of one predicate pushdown run.
struct PredicatePass {
  IoPredicateHook io_predicate_hook;
  /// Scratch stack lent to every eligibility check of the run.
  NodeStack node_scratch;
  /// Whether diagnostics go to standard error (read once by the driver).
  bool verbose = false;
  /// When set, a Cache node stops every predicate.
  bool block_at_cache = true;
};

/// Runs the pass on the root node value (taken out of its slot by the caller).
Result<IR> run_predicate_pushdown(PredicatePass& pass, IR root, NodeArena<IR>& ir_arena,
                                  NodeArena<ExprNode>& expr_arena);
/// Rewrites one node value with the pending predicates of `map`; the result replaces the node.
/// Survives any plan depth.
Result<IR> push_predicates(PredicatePass& pass, IR node, PredicateMap map, NodeArena<IR>& ir_arena,
                           NodeArena<ExprNode>& expr_arena);
/// Takes the node at `input` out, rewrites it with `map` and writes it back (the slot keeps the
/// Invalid placeholder on error).
Status push_into_input(PredicatePass& pass, NodeArena<IR>& ir_arena, Node input, PredicateMap map,
                       NodeArena<ExprNode>& expr_arena);
/// Returns `node` unchanged for an empty list, else Filter(AND of `kept`, left-deep, in order) over
/// `node` moved to a new slot.
IR apply_local_predicates(IR node, std::vector<ExprIR> kept, NodeArena<IR>& ir_arena,
                          NodeArena<ExprNode>& expr_arena);

}  // namespace vexil::plan
