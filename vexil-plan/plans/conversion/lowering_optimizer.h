/// Lowering-time rewriting: the plan type check, simplification and type coercion applied to the
/// expressions of each new plan node.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// OptimizationFlags bits the lowering reads.
inline constexpr uint32_t kFlagPredicatePushdown = 1u << 2;
inline constexpr uint32_t kFlagTypeCoercion = 1u << 4;
inline constexpr uint32_t kFlagSimplifyExpr = 1u << 5;
inline constexpr uint32_t kFlagTypeCheck = 1u << 17;

/// The scratch stack of expression Nodes still to rewrite and the switches of the three rules.
/// Owned by one lowering; single-threaded.
struct LoweringOptimizer {
  std::vector<Node> scratch;
  /// Arena versions whose already lowered nodes were reused once (read by the `Lowered` branch).
  absl::flat_hash_set<uint32_t> used_arena_versions;
  bool simplify = false;
  bool coerce_types = false;
  bool check_types = false;
  /// Output schemas of nodes of this lowering, so that long chains of pass-through nodes are
  /// walked once instead of once per node. Cleared whenever a lowered node is replaced.
  absl::flat_hash_map<uint64_t, SchemaRef> schema_memo;
};

/// Returns the output schema of `node`, remembering it (and that of every pass-through node
/// walked on the way) in `opt`.
Result<SchemaRef> lowered_output_schema(LoweringOptimizer& opt, Node node, const NodeArena<IR>& arena);

/// Returns a LoweringOptimizer with an empty stack (room for 8) and the given switches.
LoweringOptimizer lowering_optimizer_new(bool simplify, bool coerce_types, bool check_types);
/// Returns a LoweringOptimizer with the switches of an OptimizationFlags word.
LoweringOptimizer lowering_optimizer_from_flags(uint32_t flags);

/// Pushes `node`, then its inputs in reverse input order (so the first input is on top).
void push_scratch_node(LoweringOptimizer& opt, Node node, const NodeArena<ExprNode>& arena);
/// `push_scratch_node` for the node of each ExprIR, in order.
void push_scratch_expr_irs(LoweringOptimizer& opt, std::span<const ExprIR> exprs,
                           const NodeArena<ExprNode>& arena);
/// Runs the rules for the IR node `current`: the plan type check, then top-down simplification and
/// type coercion of every non-leaf expression node on the stack, each to a fixed point.
Status optimize_scratch_exprs(LoweringOptimizer& opt, NodeArena<ExprNode>& expr_arena,
                              NodeArena<IR>& ir_arena, Node current);

/// Checks the predicate of a Filter (or of a Scan) is Boolean or Unknown; InvalidOperation
/// "filter predicate must be of type `Boolean`, got `{}`" otherwise.
Status plan_type_check(NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena, Node current);

/// Type coercion of one expression node: no change, a replacement for that Node, or an error.
Result<std::optional<ExprNode>> type_coercion(NodeArena<ExprNode>& expr_arena, Node node,
                                              NodeArena<IR>& ir_arena, Node current);
/// As `type_coercion`, with the schema the IR node `current` reads already known.
Result<std::optional<ExprNode>> type_coercion_in(NodeArena<ExprNode>& expr_arena, Node node,
                                                 NodeArena<IR>& ir_arena, Node current,
                                                 const Schema& input_schema);

}  // namespace vexil::plan
