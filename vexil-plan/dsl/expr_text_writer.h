/// ExprTextWriter: the one-line text shared by the Expr and the lowered ExprNode displays.
#pragma once

#include <string_view>

#include "vexil-plan/dsl/expr.h"
#include "vexil-plan/utils/text_sink.h"

namespace vexil::plan::detail {

/// Returns the method text of an aggregation (".min()", ".list()", ...). `Kind` is AggKind or the
/// lowered AggregationKind: both name the same aggregations, in different orders. `nan_variant`
/// selects ".nan_min()" / ".nan_max()" for Min and Max.
template <class Kind>
std::string_view agg_method_text(Kind kind, bool nan_variant) {
  switch (kind) {
    case Kind::Min: return nan_variant ? ".nan_min()" : ".min()";
    case Kind::Max: return nan_variant ? ".nan_max()" : ".max()";
    case Kind::Median: return ".median()";
    case Kind::NUnique: return ".n_unique()";
    case Kind::First: return ".first()";
    case Kind::Last: return ".last()";
    case Kind::Mean: return ".mean()";
    case Kind::Implode: return ".list()";
    case Kind::Count: return ".count()";
    case Kind::Quantile: return ".quantile()";
    case Kind::Sum: return ".sum()";
    case Kind::AggGroups: return ".groups()";
    case Kind::Std: return ".std()";
    case Kind::Var: return ".var()";
  }
  return "";
}

/// Writes text pieces in order to a TextSink, stopping at the first refusal (`ok()` then stays
/// false). The expression forms both trees share are written here; `Derived` writes its own
/// operands: `child(c)` for one operand and `children(list, from)` for "[a, b]" of `list[from..]`.
template <class Derived>
class ExprTextWriter {
 public:
  explicit ExprTextWriter(TextSink& sink) : sink_(sink) {}

  Derived& s(std::string_view text) {
    if (ok_) ok_ = sink_.write(text);
    return self();
  }
  Derived& lit(const LitValue& v) {
    if (ok_) ok_ = format_literal(v, sink_);
    return self();
  }
  Derived& kind(const FunctionKind& k) {
    if (ok_) ok_ = format_function_kind(k, sink_);
    return self();
  }
  bool ok() const { return ok_; }

  template <class C>
  Derived& alias(const C& input, std::string_view name) {
    return self().child(input).s(".alias(\"").s(name).s("\")");
  }
  Derived& column(std::string_view name) { return s("col(\"").s(name).s("\")"); }
  /// A string literal shows its raw text; every other literal its literal display.
  Derived& literal(const LitValue& value) {
    if (const auto* str = value.template get_if<litv::String>())
      return s("String(").s(str->text.view()).s(")");
    return lit(value);
  }
  template <class L, class R>
  Derived& binary(const L& left, Operator op, const R& right) {
    return s("[(").child(left).s(") ").s(operator_text(op)).s(" (").child(right).s(")]");
  }
  template <class C>
  Derived& cast(const C& input, const DataType& dtype, CastOptions options) {
    return self()
        .child(input)
        .s(options == CastOptions::Strict ? ".strict_cast(" : ".cast(")
        .s(dtype.debug())
        .s(")");
  }
  template <class C>
  Derived& sort(const C& input, const SingleSortOptions& options) {
    return self().child(input).s(options.descending ? ".sort(desc)" : ".sort(asc)");
  }
  template <class C, class I>
  Derived& gather(const C& input, const I& index, bool returns_scalar) {
    return self().child(input).s(returns_scalar ? ".get(" : ".gather(").child(index).s(")");
  }
  template <class C, class L>
  Derived& sort_by(const C& input, const L& by, const SortMultipleOptions& options) {
    return self()
        .child(input)
        .s(".sort_by(by=")
        .children(by, 0)
        .s(", sort_option=")
        .s(options.debug())
        .s(")");
  }
  template <class C, class B>
  Derived& filter(const C& input, const B& by) {
    return self().child(input).s(".filter(").child(by).s(")");
  }
  template <class C, class O, class L>
  Derived& slice(const C& input, const O& offset, const L& length) {
    return self()
        .child(input)
        .s(".slice(offset=")
        .child(offset)
        .s(", length=")
        .child(length)
        .s(")");
  }
  /// `order_by` is an optional (operand, sort options) pair.
  template <class F, class P, class O>
  Derived& window(const F& function, const P& partition_by, const O& order_by) {
    self().child(function);
    if (order_by) {
      return s(".over(partition_by: ")
          .children(partition_by, 0)
          .s(", order_by: ")
          .child(order_by->first)
          .s(")");
    }
    return s(".over(").children(partition_by, 0).s(")");
  }
  /// A function call reads "<input 0>.<name>(<rest>)"; without inputs "<name>()" (no input is
  /// read). `name()` writes the name.
  template <class L, class Name>
  Derived& call(const L& inputs, Name&& name) {
    if (inputs.empty()) {
      name();
      return s("()");
    }
    self().child(inputs[0]).s(".");
    name();
    s("(");
    if (inputs.size() > 1) self().children(inputs, 1);
    return s(")");
  }

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }

  TextSink& sink_;
  bool ok_ = true;
};

}  // namespace vexil::plan::detail
