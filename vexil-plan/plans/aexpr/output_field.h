/// Output-field resolution: the name and DataType an ExprNode tree yields for an input Schema.
#pragma once

#include <span>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-error/result.h"
#include "vexil-plan/plans/aexpr/expr_node.h"

namespace vexil::plan {

/// What one resolution carries unchanged through its recursion. `validate` makes side inputs that
/// do not shape the result (a Filter's `by`, a Gather's index, ...) resolve too, so that a missing
/// column in them is reported.
struct ResolveState {
  const Schema& schema;
  const NodeArena<ExprNode>& arena;
  FieldContext context;
  bool validate = true;
};

/// Returns the output Field of `e` (a node of `arena`) against `schema`. In the Aggregation
/// context a result that is not reduced to one value per group is wrapped in a List. Reads the
/// arena and schema only: safe on any thread, also concurrently on one arena.
Result<Field> expr_node_output_field(const ExprNode& e, const Schema& schema, FieldContext ctx,
                                     const NodeArena<ExprNode>& arena);
/// Returns the DataType of `expr_node_output_field`.
Result<DataType> expr_node_output_dtype(const ExprNode& e, const Schema& schema, FieldContext ctx,
                                        const NodeArena<ExprNode>& arena);

/// Resolves one node. `per_group_list` is the caller's "yields a list per group" flag, which the
/// node's rule may set, clear or pass on.
Result<Field> resolve_field(const ExprNode& e, const ResolveState& state, bool& per_group_list);

/// Resolves the node at `n` in the plain context and discards the Field: fails with the error a
/// resolution would give (a missing column, ...).
Status validate_input(Node n, const NodeArena<ExprNode>& arena, const Schema& schema);

/// Resolves function inputs in order, each Field named after its ExprIR's output name; the first
/// input shares the caller's flag, the others get their own.
Result<std::vector<Field>> function_input_fields(std::span<const ExprIR> inputs,
                                                 const ResolveState& state, bool& per_group_list);

/// Replaces the DataType of `f` by the float type a mean-like reduction yields.
void float_result_type(Field& f);

/// Returns the Field of `left op right` for an arithmetic or bitwise operator (not TrueDivide, not
/// a comparison); named after the left operand.
Result<Field> arithmetic_output_field(Node left, Node right, Operator op, const ResolveState& state,
                                      bool& per_group_list);
/// Returns the Field of `left / right` (true division); named after the left operand.
Result<Field> true_division_output_field(Node left, Node right, const ResolveState& state,
                                         bool& per_group_list);

}  // namespace vexil::plan
