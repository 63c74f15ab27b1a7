/// The text form of Expr trees, which every message that quotes an expression shows.
#include <fmt/format.h>

#include <string>

#include "vexil-error/debug_text.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

std::string_view agg_suffix(const ex::Agg& a) {
  switch (a.kind) {
    case AggKind::Min: return a.param != 0 ? ".nan_min()" : ".min()";
    case AggKind::Max: return a.param != 0 ? ".nan_max()" : ".max()";
    case AggKind::Median: return ".median()";
    case AggKind::NUnique: return ".n_unique()";
    case AggKind::First: return ".first()";
    case AggKind::Last: return ".last()";
    case AggKind::Mean: return ".mean()";
    case AggKind::Implode: return ".list()";
    case AggKind::Count: return ".count()";
    case AggKind::Quantile: return ".quantile()";
    case AggKind::Sum: return ".sum()";
    case AggKind::AggGroups: return ".groups()";
    case AggKind::Std: return ".std()";
    case AggKind::Var: return ".var()";
  }
  return "";
}

// Writes pieces in order, stopping at the first refusal.
class Writer {
 public:
  explicit Writer(TextSink& sink) : sink_(sink) {}
  Writer& s(std::string_view text) {
    if (ok_) ok_ = sink_.write(text);
    return *this;
  }
  Writer& e(const Expr& expr) {
    if (ok_) ok_ = format_expr(expr, sink_);
    return *this;
  }
  Writer& e(const ExprRef& expr) { return expr ? e(*expr) : s("None"); }
  Writer& list(const std::vector<Expr>& items, size_t from = 0) {
    s("[");
    for (size_t i = from; i < items.size(); ++i) {
      if (i > from) s(", ");
      e(items[i]);
    }
    return s("]");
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
  TextSink& sink_;
  bool ok_ = true;
};

// A function call reads "<input 0>.<name>(<rest>)"; without inputs it reads "<name>()".
template <class Name>
void write_call(Writer& w, const std::vector<Expr>& input, Name&& name) {
  if (input.empty()) {
    name();
    w.s("()");
    return;
  }
  w.e(input[0]).s(".");
  name();
  w.s("(");
  if (input.size() > 1) w.list(input, 1);
  w.s(")");
}

bool format_level(const Expr& expr, TextSink& sink) {
  Writer w(sink);
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, ex::Alias>) {
          w.e(p.input).s(".alias(\"").s(p.name.view()).s("\")");
        } else if constexpr (std::is_same_v<P, ex::Column>) {
          w.s("col(\"").s(p.name.view()).s("\")");
        } else if constexpr (std::is_same_v<P, ex::Columns>) {
          w.s("cols([");
          if (p.names) {
            bool first = true;
            for (const auto& n : *p.names) {
              if (!first) w.s(", ");
              first = false;
              w.s(debug_str(n.view()));
            }
          }
          w.s("])");
        } else if constexpr (std::is_same_v<P, ex::DtypeColumns>) {
          w.s("dtype_columns([");
          for (size_t i = 0; i < p.dtypes.size(); ++i) w.s(i ? ", " : "").s(p.dtypes[i].debug());
          w.s("])");
        } else if constexpr (std::is_same_v<P, ex::IndexColumns>) {
          w.s("index_columns([");
          if (p.indices)
            for (size_t i = 0; i < p.indices->size(); ++i)
              w.s(i ? ", " : "").s(fmt::format("{}", (*p.indices)[i]));
          w.s("])");
        } else if constexpr (std::is_same_v<P, ex::Literal>) {
          if (const auto* str = p.value.template get_if<litv::String>()) {
            w.s("String(").s(str->text.view()).s(")");
          } else {
            w.lit(p.value);
          }
        } else if constexpr (std::is_same_v<P, ex::BinaryOp>) {
          w.s("[(").e(p.left).s(") ").s(operator_text(p.op)).s(" (").e(p.right).s(")]");
        } else if constexpr (std::is_same_v<P, ex::Cast>) {
          w.e(p.input)
              .s(p.options == CastOptions::Strict ? ".strict_cast(" : ".cast(")
              .s(p.dtype.debug())
              .s(")");
        } else if constexpr (std::is_same_v<P, ex::Sort>) {
          w.e(p.input).s(p.options.descending ? ".sort(desc)" : ".sort(asc)");
        } else if constexpr (std::is_same_v<P, ex::Gather>) {
          w.e(p.expr).s(p.returns_scalar ? ".get(" : ".gather(").e(p.idx).s(")");
        } else if constexpr (std::is_same_v<P, ex::SortBy>) {
          w.e(p.expr).s(".sort_by(by=").list(p.by).s(", sort_option=").s(p.options.debug()).s(")");
        } else if constexpr (std::is_same_v<P, ex::Agg>) {
          w.e(p.input).s(agg_suffix(p));
        } else if constexpr (std::is_same_v<P, ex::Ternary>) {
          w.s(".when(").e(p.predicate).s(").then(").e(p.truthy).s(").otherwise(").e(p.falsy).s(")");
        } else if constexpr (std::is_same_v<P, ex::Function>) {
          write_call(w, p.input, [&] { w.kind(p.function); });
        } else if constexpr (std::is_same_v<P, ex::Explode>) {
          w.e(p.input).s(".explode()");
        } else if constexpr (std::is_same_v<P, ex::Filter>) {
          w.e(p.input).s(".filter(").e(p.by).s(")");
        } else if constexpr (std::is_same_v<P, ex::Window>) {
          w.e(p.function);
          if (p.order_by) {
            w.s(".over(partition_by: ").list(p.partition_by).s(", order_by: ").e(p.order_by->first).s(")");
          } else {
            w.s(".over(").list(p.partition_by).s(")");
          }
        } else if constexpr (std::is_same_v<P, ex::Wildcard>) {
          w.s("*");
        } else if constexpr (std::is_same_v<P, ex::Slice>) {
          w.e(p.input).s(".slice(offset=").e(p.offset).s(", length=").e(p.length).s(")");
        } else if constexpr (std::is_same_v<P, ex::Exclude>) {
          w.e(p.input).s(".exclude([");
          for (size_t i = 0; i < p.items.size(); ++i) {
            if (i) w.s(", ");
            if (const auto* n = std::get_if<NameStr>(&p.items[i].v)) {
              w.s("Name(").s(debug_str(n->view())).s(")");
            } else {
              w.s("Dtype(").s(std::get<DataType>(p.items[i].v).debug()).s(")");
            }
          }
          w.s("])");
        } else if constexpr (std::is_same_v<P, ex::NameKeep>) {
          w.e(p.input).s(".name.keep()");
        } else if constexpr (std::is_same_v<P, ex::Len>) {
          w.s("len()");
        } else if constexpr (std::is_same_v<P, ex::Nth>) {
          w.s(fmt::format("nth({})", p.n));
        } else if constexpr (std::is_same_v<P, ex::RenameAlias>) {
          w.s(".rename_alias(").e(p.expr).s(")");
        } else if constexpr (std::is_same_v<P, ex::OpaqueFunction>) {
          write_call(w, p.input, [&] { w.s(p.options.display_name); });
        } else if constexpr (std::is_same_v<P, ex::Subplan>) {
          w.s(".subplan(no_eq)");
        } else {
          static_assert(std::is_same_v<P, ex::Selector>);
          w.s("selector");
        }
      },
      expr.storage());
  return w.ok();
}

}  // namespace

std::string_view operator_text(Operator op) {
  static constexpr std::string_view kTexts[] = {"==", "==v", "!=", "!=v", "<", "<=", ">",
                                                ">=", "+",   "-",  "*",   "//", "/", "floor_div",
                                                "%",  "&",   "|",  "^",   "&",  "|"};
  auto i = static_cast<size_t>(op);
  return i < std::size(kTexts) ? kTexts[i] : std::string_view("?");
}

bool format_expr(const Expr& e, TextSink& sink) {
  return stack_guard([&] { return format_level(e, sink); });
}

}  // namespace vexil::plan
