/// The text form of Expr trees, which every message that quotes an expression shows.
#include <fmt/format.h>

#include <string>

#include "vexil-error/debug_text.h"
#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/dsl/expr_text_writer.h"
#include "vexil-utils/stack_guard.h"

namespace vexil::plan {

namespace {

// Writes Expr operands; a missing operand reads "None".
class Writer : public detail::ExprTextWriter<Writer> {
 public:
  using ExprTextWriter::ExprTextWriter;
  Writer& child(const Expr& expr) {
    // A failure sticks: once ok_ is false, later operands are not formatted. Going through
    // format_expr instead of format_level puts each nested operand under the stack guard.
    if (ok_) ok_ = format_expr(expr, sink_);
    return *this;
  }
  Writer& child(const ExprRef& expr) { return expr ? child(*expr) : s("None"); }
  // Writes the items from index from onward, so a caller can print leading items elsewhere. With
  // the items x, y, z and from 1 the text is "[y, z]"; when from is at or past the end it is "[]".
  Writer& children(const std::vector<Expr>& items, size_t from) {
    s("[");
    for (size_t i = from; i < items.size(); ++i) {
      if (i > from) s(", ");
      child(items[i]);
    }
    return s("]");
  }
};

bool format_level(const Expr& expr, TextSink& sink) {
  Writer w(sink);
  // Each variant has its own branch, and the last one is checked at compile time, so a new variant
  // without a branch fails to build instead of printing wrong text.
  std::visit(
      [&]<class P>(const P& p) {
        if constexpr (std::is_same_v<P, ex::Alias>) {
          w.alias(p.input, p.name.view());
        } else if constexpr (std::is_same_v<P, ex::Column>) {
          w.column(p.name.view());
        } else if constexpr (std::is_same_v<P, ex::Columns>) {
          w.s("cols([");
          // A null list prints like an empty one, as "cols([])".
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
          w.literal(p.value);
        } else if constexpr (std::is_same_v<P, ex::BinaryOp>) {
          w.binary(p.left, p.op, p.right);
        } else if constexpr (std::is_same_v<P, ex::Cast>) {
          w.cast(p.input, p.dtype, p.options);
        } else if constexpr (std::is_same_v<P, ex::Sort>) {
          w.sort(p.input, p.options);
        } else if constexpr (std::is_same_v<P, ex::Gather>) {
          w.gather(p.expr, p.idx, p.returns_scalar);
        } else if constexpr (std::is_same_v<P, ex::SortBy>) {
          w.sort_by(p.expr, p.by, p.options);
        } else if constexpr (std::is_same_v<P, ex::Agg>) {
          // The text shows the input and the method only. param is reduced to a flag, so Std with
          // ddof 1 and with ddof 2 read the same, and the quantile operand and rule are not passed
          // on. Equal text therefore does not mean equal expressions.
          w.child(p.input).s(detail::agg_method_text(p.kind, p.param != 0));
        } else if constexpr (std::is_same_v<P, ex::Ternary>) {
          w.s(".when(").child(p.predicate).s(").then(").child(p.truthy);
          w.s(").otherwise(").child(p.falsy).s(")");
        } else if constexpr (std::is_same_v<P, ex::Function>) {
          // The name is passed as a callback, so that call() decides at which point of the text it
          // is written.
          w.call(p.input, [&] { w.kind(p.function); });
        } else if constexpr (std::is_same_v<P, ex::Explode>) {
          w.child(p.input).s(".explode()");
        } else if constexpr (std::is_same_v<P, ex::Filter>) {
          w.filter(p.input, p.by);
        } else if constexpr (std::is_same_v<P, ex::Window>) {
          w.window(p.function, p.partition_by, p.order_by);
        } else if constexpr (std::is_same_v<P, ex::Wildcard>) {
          w.s("*");
        } else if constexpr (std::is_same_v<P, ex::Slice>) {
          w.slice(p.input, p.offset, p.length);
        } else if constexpr (std::is_same_v<P, ex::Exclude>) {
          w.child(p.input).s(".exclude([");
          for (size_t i = 0; i < p.items.size(); ++i) {
            if (i) w.s(", ");
            // An item holds either a name or a type, so the std::get in the other branch cannot
            // throw.
            if (const auto* n = std::get_if<NameStr>(&p.items[i].v)) {
              w.s("Name(").s(debug_str(n->view())).s(")");
            } else {
              w.s("Dtype(").s(std::get<DataType>(p.items[i].v).debug()).s(")");
            }
          }
          w.s("])");
        } else if constexpr (std::is_same_v<P, ex::NameKeep>) {
          w.child(p.input).s(".name.keep()");
        } else if constexpr (std::is_same_v<P, ex::Len>) {
          w.s("len()");
        } else if constexpr (std::is_same_v<P, ex::Nth>) {
          w.s(fmt::format("nth({})", p.n));
        } else if constexpr (std::is_same_v<P, ex::RenameAlias>) {
          w.s(".rename_alias(").child(p.expr).s(")");
        } else if constexpr (std::is_same_v<P, ex::OpaqueFunction>) {
          // The callable itself has no text; display_name is all that identifies it here.
          w.call(p.input, [&] { w.s(p.options.display_name); });
        } else if constexpr (std::is_same_v<P, ex::Subplan>) {
          // The plan is not entered and its names are not shown, so all sub-plans print alike.
          w.s(".subplan(no_eq)");
        } else {
          static_assert(std::is_same_v<P, ex::Selector>);
          // The selector tree is likewise left out, whatever its operations and leaves are.
          w.s("selector");
        }
      },
      expr.storage());
  return w.ok();
}

}  // namespace

std::string_view operator_text(Operator op) {
  // Indexed by the operator's byte value, so the entries must stay in the order of the enum: GtEq
  // is 7 and finds ">=". And shares "&" with LogicalAnd, and Or shares "|" with LogicalOr, so the
  // text cannot tell those pairs apart.
  static constexpr std::string_view kTexts[] = {"==", "==v", "!=", "!=v", "<", "<=", ">",
                                                ">=", "+",   "-",  "*",   "//", "/", "floor_div",
                                                "%",  "&",   "|",  "^",   "&",  "|"};
  auto i = static_cast<size_t>(op);
  // A value beyond the 20 entries, possible only through a cast, gives "?" instead of reading past
  // the table.
  return i < std::size(kTexts) ? kTexts[i] : std::string_view("?");
}

bool format_expr(const Expr& e, TextSink& sink) {
  // Writer::child calls back into this function for every operand, so the recursion passes the
  // guard once per level and deep trees can be printed.
  return stack_guard([&] { return format_level(e, sink); });
}

}  // namespace vexil::plan
