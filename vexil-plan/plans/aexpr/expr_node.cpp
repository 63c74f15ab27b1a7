/// ExprNode input order, and the output-field resolution service until the type layer provides it.
#include "vexil-plan/plans/aexpr/expr_node.h"

#include "vexil-plan/plans/optimizer/output_field.h"

namespace vexil::plan {

void ExprNode::inputs(std::vector<Node>& out) const {
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, an::Explode> || std::is_same_v<P, an::Alias> ||
                      std::is_same_v<P, an::Cast> || std::is_same_v<P, an::Sort>) {
          out.push_back(p.input);
        } else if constexpr (std::is_same_v<P, an::BinaryOp>) {
          out.push_back(p.left);
          out.push_back(p.right);
        } else if constexpr (std::is_same_v<P, an::Gather>) {
          out.push_back(p.input);
          out.push_back(p.index);
        } else if constexpr (std::is_same_v<P, an::SortBy>) {
          out.push_back(p.input);
          out.insert(out.end(), p.by.begin(), p.by.end());
        } else if constexpr (std::is_same_v<P, an::Filter>) {
          out.push_back(p.input);
          out.push_back(p.by);
        } else if constexpr (std::is_same_v<P, an::Agg>) {
          out.push_back(p.agg.input);
          if (p.agg.kind == AggregationKind::Quantile) out.push_back(p.agg.quantile);
        } else if constexpr (std::is_same_v<P, an::Ternary>) {
          out.push_back(p.if_true);
          out.push_back(p.if_false);
          out.push_back(p.condition);
        } else if constexpr (std::is_same_v<P, an::OpaqueFunction> || std::is_same_v<P, an::Function>) {
          for (const auto& e : p.inputs) out.push_back(e.node());
        } else if constexpr (std::is_same_v<P, an::Window>) {
          out.push_back(p.function);
          out.insert(out.end(), p.partition_by.begin(), p.partition_by.end());
          if (p.order_by) out.push_back(p.order_by->first);
        } else if constexpr (std::is_same_v<P, an::Slice>) {
          out.push_back(p.input);
          out.push_back(p.offset);
          out.push_back(p.length);
        }
      },
      v);
}

Result<Field> expr_node_field(Node node, const Schema& schema, FieldContext ctx,
                              const NodeArena<ExprNode>& arena) {
  return expr_node_output_field(arena.get(node), schema, ctx, arena);
}

}  // namespace vexil::plan
