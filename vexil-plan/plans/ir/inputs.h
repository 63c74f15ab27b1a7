/// Generic access to IR nodes: inputs and expressions in their fixed orders, rebuilding a node,
/// the schemas a node reads, and ExprNode input replacement.
#pragma once

#include <span>
#include <vector>

#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/plans/ir/ir.h"

namespace vexil::plan {

/// Appends the input Nodes of `node` in input order (ExtContext: every context, then `input`) to
/// any container with `push_back` (a vector or a one-slot inline stack). `Invalid` panics.
template <class Out>
void copy_inputs(const IR& node, Out& out);
/// Returns the input Nodes of `node` in input order.
std::vector<Node> get_inputs(const IR& node);

/// Appends copies of the ExprIRs of `node` in expression order (GroupBy: keys then aggregations;
/// Join: left keys then right keys); a stored output type is copied along.
void copy_exprs(const IR& node, std::vector<ExprIR>& out);
/// Returns copies of the ExprIRs of `node` in expression order.
std::vector<ExprIR> get_exprs(const IR& node);

/// Rebuilds a node of the kind of `node` from new expressions and inputs (consumed), in the orders
/// of `copy_exprs` and `copy_inputs`. Sort keeps its own keys; GroupBy and Join split the
/// expressions at their current key count. Too few inputs or expressions is a broken invariant.
IR with_exprs_and_input(const IR& node, std::vector<ExprIR> exprs, std::vector<Node> inputs);

/// Returns the schema `node` reads: a Scan's full file schema, a DataFrameScan's frame schema,
/// otherwise the output schema of the first input; null when the node has no input.
Result<SchemaRef> ir_input_schema(const IR& node, const NodeArena<IR>& arena);
/// Returns the own output schema of a scan at `node`, else the output schema of its first input.
Result<SchemaRef> node_input_schema(Node node, const NodeArena<IR>& arena);

/// Returns the input Nodes of an aggregation: one, or (input, quantile) for Quantile.
std::vector<Node> agg_inputs(const Aggregation& agg);
/// Returns a copy of `e` whose inputs, in canonical order, are `inputs` (extra ones are ignored).
/// Function and OpaqueFunction reset every argument's cached type.
ExprNode replace_expr_inputs(const ExprNode& e, std::span<const Node> inputs);
/// Returns the output type of the expression rooted at `node`.
Result<DataType> expr_node_dtype(Node node, const Schema& schema, FieldContext ctx,
                                 const NodeArena<ExprNode>& arena);

/// A borrowed view of a lowered plan: its root and the two arenas.
struct PlanRef {
  Node root;
  const NodeArena<IR>& ir_arena;
  const NodeArena<ExprNode>& expr_arena;

  const IR& root_node() const { return ir_arena.get(root); }
};

template <class Out>
void copy_inputs(const IR& node, Out& out) {
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, ir::Join>) {
          out.push_back(p.input_left);
          out.push_back(p.input_right);
        } else if constexpr (std::is_same_v<P, ir::Union> || std::is_same_v<P, ir::HConcat>) {
          for (Node n : p.inputs) out.push_back(n);
        } else if constexpr (std::is_same_v<P, ir::ExtContext>) {
          for (Node n : p.contexts) out.push_back(n);
          out.push_back(p.input);
        } else if constexpr (std::is_same_v<P, ir::Invalid>) {
          VEXIL_UNREACHABLE();
        } else if constexpr (requires { p.input; }) {
          out.push_back(p.input);
        }
      },
      node.v);
}

}  // namespace vexil::plan
