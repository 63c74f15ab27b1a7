/// ExprNode to Expr conversion.
#include "vexil-plan/plans/optimizer/to_expr.h"

#include <type_traits>

#include "vexil-utils/stack_guard.h"

namespace vexil::plan {
namespace {

// There is no memo: a node reached from two parents is converted twice, into two separate trees.
ExprRef shared(Node n, const NodeArena<ExprNode>& arena) {
  return share(expr_node_to_expr(n, arena));
}

// The Expr of a function argument: its tree, under an Alias when its name came from one.
Expr input_to_expr(const ExprIR& e, const NodeArena<ExprNode>& arena) {
  // The name is kept beside the tree, not in it, so it must be put back: column `a` with the alias
  // name `b` becomes an Alias `b` over Column `a`. Names of other kinds add no node.
  Expr inner = expr_node_to_expr(e.node(), arena);
  const ExprOutputName& name = e.output_name_inner();
  if (name.kind != ExprOutputName::Kind::Alias) return inner;
  return ex::Alias{share(std::move(inner)), name.name};
}

// Keeps the argument order, which gives each argument its meaning; no inputs give an empty list.
std::vector<Expr> inputs_to_exprs(const std::vector<ExprIR>& inputs,
                                  const NodeArena<ExprNode>& arena) {
  std::vector<Expr> out;
  out.reserve(inputs.size());
  for (const ExprIR& e : inputs) out.push_back(input_to_expr(e, arena));
  return out;
}

// Picks the branch by the node's type at compile time and converts children through
// `expr_node_to_expr`, directly or by way of the helpers, so the recursion runs until it reaches a
// Column, a Literal, a Len or a call without inputs. The nodes must form no cycle, since nothing
// here would stop one.
Expr convert(const ExprNode& e, const NodeArena<ExprNode>& arena) {
  return std::visit(
      [&]<class P>(const P& p) -> Expr {
        if constexpr (std::is_same_v<P, an::Explode>) {
          return ex::Explode{shared(p.input, arena)};
        } else if constexpr (std::is_same_v<P, an::Alias>) {
          return ex::Alias{shared(p.input, arena), p.name};
        } else if constexpr (std::is_same_v<P, an::Column>) {
          return ex::Column{p.name};
        } else if constexpr (std::is_same_v<P, an::Literal>) {
          return ex::Literal{p.value};
        } else if constexpr (std::is_same_v<P, an::BinaryOp>) {
          ExprRef left = shared(p.left, arena);
          return ex::BinaryOp{std::move(left), p.op, shared(p.right, arena)};
        } else if constexpr (std::is_same_v<P, an::Cast>) {
          return ex::Cast{shared(p.input, arena), p.dtype, p.options};
        } else if constexpr (std::is_same_v<P, an::Sort>) {
          return ex::Sort{shared(p.input, arena), p.options};
        } else if constexpr (std::is_same_v<P, an::Gather>) {
          ExprRef input = shared(p.input, arena);
          return ex::Gather{std::move(input), shared(p.index, arena), p.returns_scalar};
        } else if constexpr (std::is_same_v<P, an::SortBy>) {
          ExprRef input = shared(p.input, arena);
          return ex::SortBy{std::move(input), expr_nodes_to_exprs(p.by, arena), p.sort_options};
        } else if constexpr (std::is_same_v<P, an::Filter>) {
          ExprRef input = shared(p.input, arena);
          return ex::Filter{std::move(input), shared(p.by, arena)};
        } else if constexpr (std::is_same_v<P, an::Agg>) {
          const Aggregation& a = p.agg;
          // The zero, null and Nearest given here are placeholders; the last two stay for every
          // aggregation but a quantile.
          ex::Agg out{agg_kind_of(a.kind), shared(a.input, arena), 0, nullptr,
                      QuantileRule::Nearest};
          // One integer field carries two meanings: for Std and Var it is `ddof`, so 1 stays 1,
          // and for all other kinds it is the flag as 0 or 1. Code that reads it must look at the
          // kind first.
          if (a.kind == AggregationKind::Std || a.kind == AggregationKind::Var) {
            out.param = a.ddof;
          } else {
            out.param = a.flag ? 1 : 0;
          }
          if (a.kind == AggregationKind::Quantile) {
            // The quantile is itself an expression, so it is converted like an input; it is read
            // only for this kind.
            out.quantile = shared(a.quantile, arena);
            out.method = a.method;
          }
          return out;
        } else if constexpr (std::is_same_v<P, an::Ternary>) {
          ExprRef when = shared(p.condition, arena);
          ExprRef then = shared(p.if_true, arena);
          return ex::Ternary{std::move(when), std::move(then), shared(p.if_false, arena)};
        } else if constexpr (std::is_same_v<P, an::OpaqueFunction>) {
          return ex::OpaqueFunction{inputs_to_exprs(p.inputs, arena), p.function, p.output_type,
                                    p.options};
        } else if constexpr (std::is_same_v<P, an::Function>) {
          return ex::Function{inputs_to_exprs(p.inputs, arena), p.function, p.options};
        } else if constexpr (std::is_same_v<P, an::Window>) {
          ex::Window out{shared(p.function, arena), expr_nodes_to_exprs(p.partition_by, arena),
                         std::nullopt, p.options};
          // Without an order key the field stays empty, which keeps an unordered window distinct
          // from an ordered one.
          if (p.order_by) out.order_by = order_key_to_expr(arena, *p.order_by);
          return out;
        } else if constexpr (std::is_same_v<P, an::Slice>) {
          ExprRef input = shared(p.input, arena);
          ExprRef offset = shared(p.offset, arena);
          return ex::Slice{std::move(input), std::move(offset), shared(p.length, arena)};
        } else {
          // Len is the one type left over. A new node type without its own branch stops the build
          // here instead of being turned silently into a Len.
          static_assert(std::is_same_v<P, an::Len>);
          return ex::Len{};
        }
      },
      e.v);
}

}  // namespace

// Each step down the tree passes through this function, so this one guard covers the whole
// recursion; a new branch that called `convert` directly would bypass it.
Expr expr_node_to_expr(Node n, const NodeArena<ExprNode>& arena) {
  return stack_guard([&] { return convert(arena.get(n), arena); });
}

// Unlike `inputs_to_exprs`, this takes bare nodes, which carry no separate output name, so no
// Alias is added. An empty span gives an empty vector.
std::vector<Expr> expr_nodes_to_exprs(std::span<const Node> nodes, const NodeArena<ExprNode>& arena) {
  std::vector<Expr> out;
  out.reserve(nodes.size());
  for (Node n : nodes) out.push_back(expr_node_to_expr(n, arena));
  return out;
}

// The sort options hold no nodes to convert and are copied beside the new expression.
std::pair<ExprRef, SingleSortOptions> order_key_to_expr(
    const NodeArena<ExprNode>& arena, const std::pair<Node, SingleSortOptions>& key) {
  return {share(expr_node_to_expr(key.first, arena)), key.second};
}

}  // namespace vexil::plan
