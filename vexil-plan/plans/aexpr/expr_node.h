/// ExprNode: the lowered expression node, its aggregation kinds and its canonical input order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "vexil-core/datatypes/dtype.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"
#include "vexil-plan/plans/lit.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::plan {

/// The 14 lowered aggregation kinds in their fixed order (not that of the query language).
enum class AggregationKind : uint8_t {
  Min, Max, Median, NUnique, First, Last, Mean, Implode, Quantile, Sum, Count, Std, Var, AggGroups,
};

/// Maps a query-language aggregation kind to the lowered kind (by kind, never by position).
AggregationKind lower_agg_kind(AggKind kind);
/// Maps a lowered aggregation kind back to the query-language kind.
AggKind agg_kind_of(AggregationKind kind);

/// A lowered aggregation. `flag` is `propagate_nans` (Min, Max) or `include_nulls` (Count); `ddof` is
/// used by Std and Var; `quantile` and `method` by Quantile only, whose input is `input`.
struct Aggregation {
  AggregationKind kind;
  Node input;
  bool flag = false;
  uint8_t ddof = 0;
  Node quantile;
  QuantileRule method = QuantileRule::Nearest;
};

/// Payloads of the ExprNode kinds (tag order below).
namespace an {
struct Explode { Node input; };
struct Alias { Node input; NameStr name; };
struct Column { NameStr name; };
struct Literal { LitValue value; };
struct BinaryOp { Node left; Operator op; Node right; };
struct Cast { Node input; DataType dtype; CastOptions options; };
struct Sort { Node input; SingleSortOptions options; };
struct Gather { Node input; Node index; bool returns_scalar; };
struct SortBy { Node input; std::vector<Node> by; SortMultipleOptions sort_options; };
struct Filter { Node input; Node by; };
struct Agg { Aggregation agg; };
struct Ternary { Node condition; Node if_true; Node if_false; };
struct OpaqueFunction {
  std::vector<ExprIR> inputs;
  std::shared_ptr<const ColumnFunction> function;
  std::shared_ptr<const OutputTypeRule> output_type;
  FunctionOptions options;
  /// Static text shown as the function's name.
  std::string_view display_name;
};
struct Function { std::vector<ExprIR> inputs; FunctionKind function; FunctionOptions options; };
struct Window {
  Node function;
  std::vector<Node> partition_by;
  std::optional<std::pair<Node, SingleSortOptions>> order_by;
  WindowOptions options;
};
struct Slice { Node input; Node offset; Node length; };
struct Len {};
}  // namespace an

/// The 17 ExprNode kinds in their fixed order.
enum class ExprNodeKind : uint8_t {
  Explode, Alias, Column, Literal, BinaryOp, Cast, Sort, Gather, SortBy, Filter, Agg, Ternary,
  OpaqueFunction, Function, Window, Slice, Len,
};

/// A lowered expression node; its operands are Nodes of the same expression arena.
struct ExprNode {
  using Storage = std::variant<an::Explode, an::Alias, an::Column, an::Literal, an::BinaryOp, an::Cast,
                               an::Sort, an::Gather, an::SortBy, an::Filter, an::Agg, an::Ternary,
                               an::OpaqueFunction, an::Function, an::Window, an::Slice, an::Len>;
  Storage v;

  ExprNodeKind kind() const { return static_cast<ExprNodeKind>(v.index()); }
  template <class P>
  const P* get_if() const { return std::get_if<P>(&v); }
  template <class P>
  P* get_if() { return std::get_if<P>(&v); }

  /// True for the kinds without inputs: Column, Literal and Len.
  bool is_leaf() const {
    const ExprNodeKind k = kind();
    return k == ExprNodeKind::Column || k == ExprNodeKind::Literal || k == ExprNodeKind::Len;
  }

  /// The value `take` leaves in a slot of an expression arena.
  static ExprNode placeholder() { return {an::Len{}}; }
  /// Appends the inputs in canonical order (Ternary: if_true, if_false, condition; Window: function,
  /// partition_by, then order_by when present).
  void inputs(std::vector<Node>& out) const;
};

/// Returns true when the node at `n` is a Literal.
inline bool is_literal_node(Node n, const NodeArena<ExprNode>& arena) {
  return arena.get(n).kind() == ExprNodeKind::Literal;
}

/// Returns the output field of the expression rooted at `node`, resolved against `schema`.
Result<Field> expr_node_field(Node node, const Schema& schema, FieldContext ctx,
                              const NodeArena<ExprNode>& arena);

}  // namespace vexil::plan
