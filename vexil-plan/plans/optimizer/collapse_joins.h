/// Turns filters stacked on a cross join into an inner join on the equalities between the two inputs.
#pragma once

#include <cstdint>

#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::plan {

/// The join inputs an expression reads columns of.
enum class InputSide : uint8_t { Neither = 0, Left = 1, Right = 2, Both = 3 };

/// The side of every column of the expression: a name ending in the suffix that (with or without the suffix) is
/// a right column counts as Right, else a left column as Left, else a right column as Right. A column of neither
/// side is a broken invariant (panic).
InputSide expr_input_side(Node node, const NodeArena<ExprNode>& arena, const Schema& left, const Schema& right,
                          std::string_view suffix);

/// Rewrites every run of filters directly over a cross join below `root`: equalities between a left and a right
/// expression become the keys of an inner join keeping both key columns; the other conjuncts stay in one filter
/// above it, or without keys become the cross join's own predicate (when it keeps no order).
void collapse_joins(Node root, NodeArena<IR>& ir_arena, NodeArena<ExprNode>& expr_arena);

}  // namespace vexil::plan
