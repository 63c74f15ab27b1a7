/// One-line text of lowered expressions.
#include "vexil-plan/plans/aexpr/format.h"

#include "vexil-plan/dsl/expr_text_writer.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

// Writes ExprNode operands: bare Nodes, and ExprIRs with their own output names.
class Writer : public detail::ExprTextWriter<Writer> {
 public:
  Writer(const NodeArena<ExprNode>& arena, TextSink& sink) : ExprTextWriter(sink), arena_(arena) {}
  Writer& child(Node node) {
    // A failed write is remembered in ok_, and from then on operands are skipped, so a long chain
    // of calls needs one check at its end. Passing no name means that a bare Node gets no alias
    // suffix from its parent.
    if (ok_) ok_ = format_expr_node(ExprOutputName::none(), arena_, node, sink_);
    return *this;
  }
  Writer& child(const ExprIR& e) {
    if (ok_) ok_ = format_expr_ir(e, arena_, sink_);
    return *this;
  }
  Writer& children(std::span<const Node> list, size_t from) {
    // from must not exceed the list's size, as subspan requires; a from equal to the size writes
    // "[]".
    if (ok_) ok_ = format_node_list(list.subspan(from), arena_, sink_);
    return *this;
  }
  Writer& children(std::span<const ExprIR> list, size_t from) {
    if (ok_) ok_ = format_expr_list(list.subspan(from), arena_, sink_);
    return *this;
  }

 private:
  const NodeArena<ExprNode>& arena_;
};

// Writes one level of the tree: the branch for the payload writes the fixed text, and operands
// written with child re-enter format_expr_node for the next level.
bool format_level(const ExprOutputName& name, const NodeArena<ExprNode>& arena, Node node,
                  TextSink& sink) {
  Writer w(arena, sink);
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, an::Explode>) {
          w.child(p.input).s(".explode()");
        } else if constexpr (std::is_same_v<P, an::Alias>) {
          w.alias(p.input, p.name.view());
        } else if constexpr (std::is_same_v<P, an::Column>) {
          w.column(p.name.view());
        } else if constexpr (std::is_same_v<P, an::Literal>) {
          w.literal(p.value);
        } else if constexpr (std::is_same_v<P, an::BinaryOp>) {
          w.binary(p.left, p.op, p.right);
        } else if constexpr (std::is_same_v<P, an::Cast>) {
          w.cast(p.input, p.dtype, p.options);
        } else if constexpr (std::is_same_v<P, an::Sort>) {
          w.sort(p.input, p.options);
        } else if constexpr (std::is_same_v<P, an::Gather>) {
          w.gather(p.input, p.index, p.returns_scalar);
        } else if constexpr (std::is_same_v<P, an::SortBy>) {
          w.sort_by(p.input, p.by, p.sort_options);
        } else if constexpr (std::is_same_v<P, an::Filter>) {
          w.filter(p.input, p.by);
        } else if constexpr (std::is_same_v<P, an::Agg>) {
          w.child(p.agg.input).s(detail::agg_method_text(p.agg.kind, p.agg.flag));
        } else if constexpr (std::is_same_v<P, an::Ternary>) {
          // Written in the order the query is read, condition first, which is not the canonical
          // input order, where the condition comes last.
          w.s("when(").child(p.condition).s(").then(").child(p.if_true);
          w.s(").otherwise(").child(p.if_false).s(")");
        } else if constexpr (std::is_same_v<P, an::OpaqueFunction>) {
          w.call(p.inputs, [&] { w.s(p.display_name); });
        } else if constexpr (std::is_same_v<P, an::Function>) {
          w.call(p.inputs, [&] { w.kind(p.function); });
        } else if constexpr (std::is_same_v<P, an::Window>) {
          w.window(p.function, p.partition_by, p.order_by);
        } else if constexpr (std::is_same_v<P, an::Slice>) {
          w.slice(p.input, p.offset, p.length);
        } else {
          // The last branch takes any payload not named above, which is Len alone; a new kind
          // needs its own branch or it would print as len().
          w.s("len()");
        }
      },
      arena.get(node).v);
  // Derived names such as ColumnLhs add nothing, since only an explicit rename has to show: a
  // column a with the Alias name b ends in .alias("b").
  if (name.kind == ExprOutputName::Kind::Alias) w.s(".alias(\"").s(name.name.view()).s("\")");
  return w.ok();
}

// Stops at the first failed write, leaving what was written so far in the sink. Two items give
// "[", a, ", ", b, "]", and an empty list gives "[]".
template <class T, class F>
bool write_list(std::span<const T> items, TextSink& sink, F&& one) {
  if (!sink.write("[")) return false;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0 && !sink.write(", ")) return false;
    if (!one(items[i])) return false;
  }
  return sink.write("]");
}

}  // namespace

bool format_expr_node(const ExprOutputName& name, const NodeArena<ExprNode>& arena, Node node,
                      TextSink& sink) {
  // Every nested operand written through child passes here again, so the guard is applied once per
  // level of a deep tree.
  return stack_guard([&] { return format_level(name, arena, node, sink); });
}

bool format_expr_ir(const ExprIR& e, const NodeArena<ExprNode>& arena, TextSink& sink) {
  return format_expr_node(e.output_name_inner(), arena, e.node(), sink);
}

bool format_expr_list(std::span<const ExprIR> exprs, const NodeArena<ExprNode>& arena, TextSink& sink) {
  return write_list(exprs, sink, [&](const ExprIR& e) { return format_expr_ir(e, arena, sink); });
}

bool format_node_list(std::span<const Node> nodes, const NodeArena<ExprNode>& arena, TextSink& sink) {
  return write_list(nodes, sink, [&](Node n) {
    return format_expr_node(ExprOutputName::none(), arena, n, sink);
  });
}

}  // namespace vexil::plan
