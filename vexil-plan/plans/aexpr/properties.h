/// Property checks of lowered expressions: element-wise, single value, partitionable aggregation.
#pragma once

#include <span>

#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

// Every check reads the arena only, never fails and may run on any thread holding the arena. A
// Node outside the arena is a broken invariant and panics.

/// Returns true when `e` itself works value by value: Alias, Column, BinaryOp, Cast, Ternary, a
/// Literal that holds one value (not a range or a Series), and a Function or OpaqueFunction applied
/// per element (not group-wise) that neither changes the length nor yields one value. When true it
/// has pushed the node's inputs onto `stack`; when false it pushed nothing.
bool elementwise_step(const ExprNode& e, NodeStack& stack);

/// Returns true when every node of the tree at `node` passes `elementwise_step`.
bool tree_is_elementwise(Node node, const NodeArena<ExprNode>& arena);

/// Returns true when every entry's tree is element-wise (an empty list is); stops at the first
/// entry that is not.
bool all_elementwise(std::span<const ExprIR> exprs, const NodeArena<ExprNode>& arena);

/// Returns true when the tree is element-wise and calls no list-length function.
bool elementwise_without_list_length(Node node, const NodeArena<ExprNode>& arena);

/// Returns true when the tree is element-wise and casts nothing to Categorical.
bool elementwise_without_categorical_cast(Node node, const NodeArena<ExprNode>& arena);

/// Returns true when the expression yields exactly one value: aggregations, Len, one-value
/// literals, and operations whose operands all yield one value. Deep trees are safe: the check
/// continues on a fresh stack segment when the thread's stack runs low.
bool returns_single_value(Node node, const NodeArena<ExprNode>& arena);

/// The answer of `check_elementwise_projection`.
struct ElementwiseProjection {
  /// Every entry is element-wise and calls no list-length function.
  bool elementwise = false;
  /// Some entry reads a column (only meaningful when `elementwise`).
  bool uses_column = false;

  bool operator==(const ElementwiseProjection&) const = default;
};

/// Walks every entry, first to last: a failing entry gives {false, false}; otherwise the answer
/// is {true, whether any entry reads a Column}. An empty list gives {true, false}. `stack` is the
/// caller's scratch stack; it is emptied before and after use.
ElementwiseProjection check_elementwise_projection(std::span<const ExprIR> exprs,
                                                   const NodeArena<ExprNode>& arena,
                                                   NodeStack& stack);

/// Returns true when the expression is an aggregation the partitioned group-by can compute per
/// partition and then combine (Min, Max, First, Last, Sum, Count of nulls included, over inputs
/// that are themselves free of nested aggregations where that matters), or a bare Len.
bool agg_is_partitionable(Node node, const NodeArena<ExprNode>& arena);

/// Returns true when every entry passes `agg_is_partitionable` (an empty list does).
bool all_partitionable(std::span<const ExprIR> exprs, const NodeArena<ExprNode>& arena);

/// Returns true when some node of the tree at `node` is an Agg.
bool contains_agg(Node node, const NodeArena<ExprNode>& arena);

}  // namespace vexil::plan
