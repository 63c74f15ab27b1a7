/// The predicate pushdown rules of group-bys, distinct steps, plan functions and renames, and the
/// two strategies of the driver they use.
#pragma once

#include <span>
#include <vector>

#include "vexil-plan/plans/optimizer/predicate_pushdown/predicate_pushdown.h"

namespace vexil::plan::detail {

/// Every pending predicate stays above `node`; its inputs are optimised with empty maps.
Result<IR> restart_predicates_below(PredicatePass& pass, IR node, PredicateMap map,
                                    NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);
/// A predicate goes into every input whose schema has all its columns and stays above once for
/// every input it does not fit.
Result<IR> push_predicates_unchecked(PredicatePass& pass, IR node, PredicateMap map,
                                     NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);

Result<IR> push_predicates_through_group_by(PredicatePass& pass, ir::GroupBy g, PredicateMap map,
                                            NodeArena<IR>& ir_arena,
                                            NodeArena<ExprNode>& expr_arena);
Result<IR> push_predicates_through_distinct(PredicatePass& pass, ir::Distinct d, PredicateMap map,
                                            NodeArena<IR>& ir_arena,
                                            NodeArena<ExprNode>& expr_arena);
Result<IR> push_predicates_through_map_function(PredicatePass& pass, ir::MapFunction m,
                                                PredicateMap map, NodeArena<IR>& ir_arena,
                                                NodeArena<ExprNode>& expr_arena);

/// Rewrites the predicates of `map` above a rename (pairs existing[i] -> new_names[i], up to the
/// shorter list) to the names below it; returns the predicates that must stay above.
Result<std::vector<ExprIR>> push_through_rename(PredicateMap& map, NodeArena<ExprNode>& expr_arena,
                                                std::span<const NameStr> existing,
                                                std::span<const NameStr> new_names);

}  // namespace vexil::plan::detail
