/// One-line text of lowered expressions.
#include "vexil-plan/plans/aexpr/format.h"

#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

std::string_view aggregation_suffix(const Aggregation& a) {
  switch (a.kind) {
    case AggregationKind::Min: return a.flag ? ".nan_min()" : ".min()";
    case AggregationKind::Max: return a.flag ? ".nan_max()" : ".max()";
    case AggregationKind::Median: return ".median()";
    case AggregationKind::NUnique: return ".n_unique()";
    case AggregationKind::First: return ".first()";
    case AggregationKind::Last: return ".last()";
    case AggregationKind::Mean: return ".mean()";
    case AggregationKind::Implode: return ".list()";
    case AggregationKind::Quantile: return ".quantile()";
    case AggregationKind::Sum: return ".sum()";
    case AggregationKind::Count: return ".count()";
    case AggregationKind::Std: return ".std()";
    case AggregationKind::Var: return ".var()";
    case AggregationKind::AggGroups: return ".groups()";
  }
  return "";
}

class Writer {
 public:
  Writer(const NodeArena<ExprNode>& arena, TextSink& sink) : arena_(arena), sink_(sink) {}
  Writer& s(std::string_view t) {
    if (ok_) ok_ = sink_.write(t);
    return *this;
  }
  Writer& n(Node node) {
    if (ok_) ok_ = format_expr_node(ExprOutputName::none(), arena_, node, sink_);
    return *this;
  }
  Writer& ir(const ExprIR& e) {
    if (ok_) ok_ = format_expr_ir(e, arena_, sink_);
    return *this;
  }
  Writer& nodes(std::span<const Node> list) {
    if (ok_) ok_ = format_node_list(list, arena_, sink_);
    return *this;
  }
  Writer& irs(std::span<const ExprIR> list) {
    if (ok_) ok_ = format_expr_list(list, arena_, sink_);
    return *this;
  }
  Writer& lit(const LitValue& v) {
    if (ok_) ok_ = format_literal(v, sink_);
    return *this;
  }
  Writer& kind(const FunctionKind& k) {
    if (ok_) ok_ = format_function_kind(k, sink_);
    return *this;
  }
  bool ok() const { return ok_; }

 private:
  const NodeArena<ExprNode>& arena_;
  TextSink& sink_;
  bool ok_ = true;
};

// Functions read "<input 0>.<name>(<rest>)"; without inputs, "<name>()" (no input is read).
template <class Name>
void write_call(Writer& w, const std::vector<ExprIR>& inputs, Name&& name) {
  if (inputs.empty()) {
    name();
    w.s("()");
    return;
  }
  w.ir(inputs[0]).s(".");
  name();
  w.s("(");
  if (inputs.size() > 1) w.irs(std::span<const ExprIR>(inputs).subspan(1));
  w.s(")");
}

bool format_level(const ExprOutputName& name, const NodeArena<ExprNode>& arena, Node node,
                  TextSink& sink) {
  Writer w(arena, sink);
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, an::Explode>) w.n(p.input).s(".explode()");
        else if constexpr (std::is_same_v<P, an::Alias>) w.n(p.input).s(".alias(\"").s(p.name.view()).s("\")");
        else if constexpr (std::is_same_v<P, an::Column>) w.s("col(\"").s(p.name.view()).s("\")");
        else if constexpr (std::is_same_v<P, an::Literal>) {
          if (const auto* str = p.value.template get_if<litv::String>()) w.s("String(").s(str->text.view()).s(")");
          else w.lit(p.value);
        } else if constexpr (std::is_same_v<P, an::BinaryOp>) {
          w.s("[(").n(p.left).s(") ").s(operator_text(p.op)).s(" (").n(p.right).s(")]");
        } else if constexpr (std::is_same_v<P, an::Cast>) {
          w.n(p.input).s(p.options == CastOptions::Strict ? ".strict_cast(" : ".cast(").s(p.dtype.debug()).s(")");
        } else if constexpr (std::is_same_v<P, an::Sort>) {
          w.n(p.input).s(p.options.descending ? ".sort(desc)" : ".sort(asc)");
        } else if constexpr (std::is_same_v<P, an::Gather>) {
          w.n(p.input).s(p.returns_scalar ? ".get(" : ".gather(").n(p.index).s(")");
        } else if constexpr (std::is_same_v<P, an::SortBy>) {
          w.n(p.input).s(".sort_by(by=").nodes(p.by).s(", sort_option=").s(p.sort_options.debug()).s(")");
        } else if constexpr (std::is_same_v<P, an::Filter>) {
          w.n(p.input).s(".filter(").n(p.by).s(")");
        } else if constexpr (std::is_same_v<P, an::Agg>) {
          w.n(p.agg.input).s(aggregation_suffix(p.agg));
        } else if constexpr (std::is_same_v<P, an::Ternary>) {
          w.s("when(").n(p.condition).s(").then(").n(p.if_true).s(").otherwise(").n(p.if_false).s(")");
        } else if constexpr (std::is_same_v<P, an::OpaqueFunction>) {
          write_call(w, p.inputs, [&] { w.s(p.display_name); });
        } else if constexpr (std::is_same_v<P, an::Function>) {
          write_call(w, p.inputs, [&] { w.kind(p.function); });
        } else if constexpr (std::is_same_v<P, an::Window>) {
          w.n(p.function);
          if (p.order_by) w.s(".over(partition_by: ").nodes(p.partition_by).s(", order_by: ").n(p.order_by->first).s(")");
          else w.s(".over(").nodes(p.partition_by).s(")");
        } else if constexpr (std::is_same_v<P, an::Slice>) {
          w.n(p.input).s(".slice(offset=").n(p.offset).s(", length=").n(p.length).s(")");
        } else {
          w.s("len()");
        }
      },
      arena.get(node).v);
  if (name.kind == ExprOutputName::Kind::Alias) w.s(".alias(\"").s(name.name.view()).s("\")");
  return w.ok();
}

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
