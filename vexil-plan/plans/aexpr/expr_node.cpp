/// ExprNode input order, aggregation kind mapping, output-field resolution (until the type layer).
#include "vexil-plan/plans/aexpr/expr_node.h"

#include <algorithm>

#include "vexil-error/panic.h"
#include "vexil-plan/plans/aexpr/expr_inputs.h"
#include "vexil-plan/plans/aexpr/output_field.h"

namespace vexil::plan {

// Translates aggregation kinds between the query language and the lowered tree, lists a node's
// operands and starts type resolution for a node. The two switches mirror each other, so a kind
// taken through both comes back unchanged. Operand order is taken from the stack walk rather than
// written out a second time, and resolution fetches the node and hands it to
// expr_node_output_field.
AggregationKind lower_agg_kind(AggKind kind) {
  switch (kind) {
    case AggKind::Min: return AggregationKind::Min;
    case AggKind::Max: return AggregationKind::Max;
    case AggKind::Median: return AggregationKind::Median;
    case AggKind::NUnique: return AggregationKind::NUnique;
    case AggKind::First: return AggregationKind::First;
    case AggKind::Last: return AggregationKind::Last;
    case AggKind::Mean: return AggregationKind::Mean;
    case AggKind::Implode: return AggregationKind::Implode;
    case AggKind::Count: return AggregationKind::Count;
    case AggKind::Quantile: return AggregationKind::Quantile;
    case AggKind::Sum: return AggregationKind::Sum;
    case AggKind::AggGroups: return AggregationKind::AggGroups;
    case AggKind::Std: return AggregationKind::Std;
    case AggKind::Var: return AggregationKind::Var;
  }
  VEXIL_UNREACHABLE();
}

AggKind agg_kind_of(AggregationKind kind) {
  switch (kind) {
    case AggregationKind::Min: return AggKind::Min;
    case AggregationKind::Max: return AggKind::Max;
    case AggregationKind::Median: return AggKind::Median;
    case AggregationKind::NUnique: return AggKind::NUnique;
    case AggregationKind::First: return AggKind::First;
    case AggregationKind::Last: return AggKind::Last;
    case AggregationKind::Mean: return AggKind::Mean;
    case AggregationKind::Implode: return AggKind::Implode;
    case AggregationKind::Quantile: return AggKind::Quantile;
    case AggregationKind::Sum: return AggKind::Sum;
    case AggregationKind::Count: return AggKind::Count;
    case AggregationKind::Std: return AggKind::Std;
    case AggregationKind::Var: return AggKind::Var;
    case AggregationKind::AggGroups: return AggKind::AggGroups;
  }
  // All 14 enumerators return above; a new kind needs a case here and in lower_agg_kind.
  VEXIL_UNREACHABLE();
}

void ExprNode::inputs(std::vector<Node>& out) const {
  // The walks' stack order is the one definition of input order; canonical order is its reverse.
  const size_t start = out.size();
  expr_node_collect_inputs(*this, out);
  // Only the part added by this call is turned round, so what the caller already had in out stays
  // put: with x in out, a BinaryOp adds right then left, giving x, right, left, and ends as x,
  // left, right.
  std::reverse(out.begin() + static_cast<ptrdiff_t>(start), out.end());
}

Result<Field> expr_node_field(Node node, const Schema& schema, FieldContext ctx,
                              const NodeArena<ExprNode>& arena) {
  return expr_node_output_field(arena.get(node), schema, ctx, arena);
}

}  // namespace vexil::plan
