/// The input order of ExprNodes for every stack-driven expression walk.
#pragma once

#include <absl/container/inlined_vector.h>

#include <vector>

#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

/// The explicit stack of expression walks; one Node lives in place, so walking a chain of
/// single-input nodes never allocates.
using NodeStack = absl::InlinedVector<Node, 1>;

/// Pushes the inputs of `e` in reverse input order, so that the first input is popped first:
/// BinaryOp left then right; Ternary then, otherwise, when; SortBy the sorted input then its keys;
/// Window function, partition keys, then the order key; Function arguments first to last.
/// Column, Literal and Len push nothing.
void expr_node_push_inputs(const ExprNode& e, NodeStack& stack);
/// The same pushes in the same order onto a plain vector.
void expr_node_collect_inputs(const ExprNode& e, std::vector<Node>& stack);

}  // namespace vexil::plan
