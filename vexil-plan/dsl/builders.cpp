/// Expression builders of the query language.
#include "vexil-plan/dsl/builders.h"

namespace vexil::plan {

namespace {
// Every aggregation except quantile() is built here. The quantile operand stays null and the rule
// stays Nearest because ex::Agg uses those two for Quantile only. The meaning of param depends on
// kind, for example a NaN flag for Min but ddof for Std.
Expr agg(AggKind kind, Expr e, uint8_t param = 0) {
  return ex::Agg{kind, share(std::move(e)), param, nullptr, QuantileRule::Nearest};
}
}  // namespace

Expr col(std::string_view name) { return col(NameStr(name)); }
Expr col(NameStr name) {
  // The size test comes first so that an empty name never has its first character read. Only the
  // exact name "*" becomes the wildcard; a name such as "a*" stays an ordinary column here.
  if (name.size() == 1 && name.view()[0] == '*') return ex::Wildcard{};
  return ex::Column{std::move(name)};
}
Expr lit(LitValue value) { return ex::Literal{std::move(value)}; }
Expr null_literal() { return lit(LitValue::null()); }
Expr len() { return ex::Len{}; }

Expr alias(Expr e, NameStr name) { return ex::Alias{share(std::move(e)), std::move(name)}; }
Expr binary_expr(Expr left, Operator op, Expr right) {
  return ex::BinaryOp{share(std::move(left)), op, share(std::move(right))};
}
Expr build_ternary(Expr predicate, Expr truthy, Expr falsy) {
  return ex::Ternary{share(std::move(predicate)), share(std::move(truthy)), share(std::move(falsy))};
}
Expr sort(Expr e, SingleSortOptions options) { return ex::Sort{share(std::move(e)), options}; }
Expr sort_by(Expr e, std::vector<Expr> by, SortMultipleOptions options) {
  return ex::SortBy{share(std::move(e)), std::move(by), std::move(options)};
}
Expr gather(Expr e, Expr idx, bool returns_scalar) {
  return ex::Gather{share(std::move(e)), share(std::move(idx)), returns_scalar};
}
Expr slice(Expr e, Expr offset, Expr length) {
  return ex::Slice{share(std::move(e)), share(std::move(offset)), share(std::move(length))};
}
Expr filter(Expr e, Expr by) { return ex::Filter{share(std::move(e)), share(std::move(by))}; }
Expr over(Expr function, std::vector<Expr> partition_by, std::optional<std::pair<Expr, SingleSortOptions>> order_by,
          WindowMapping mapping) {
  // Window holds the order key as a shared block, so the pair is rebuilt around share(). With no
  // order the optional stays empty instead of holding a null key, and the code that walks a
  // Window's children tests for exactly that.
  std::optional<std::pair<ExprRef, SingleSortOptions>> order;
  if (order_by) order.emplace(share(std::move(order_by->first)), order_by->second);
  return ex::Window{share(std::move(function)), std::move(partition_by), std::move(order), WindowOptions{mapping}};
}
WhenThen when_then(Expr condition, Expr then) { return WhenThen{std::move(condition), std::move(then)}; }
Expr then_otherwise(WhenThen pair, Expr otherwise) {
  // The pair is taken by value, so both halves are moved out of it and no expression is copied.
  return build_ternary(std::move(pair.condition), std::move(pair.then), std::move(otherwise));
}
Expr gt_eq(Expr left, Expr right) { return binary_expr(std::move(left), Operator::GtEq, std::move(right)); }
Expr lt_eq(Expr left, Expr right) { return binary_expr(std::move(left), Operator::LtEq, std::move(right)); }
Expr logical_and(Expr left, Expr right) {
  // LogicalAnd is a separate operator from the bitwise And, although both print as "&".
  return binary_expr(std::move(left), Operator::LogicalAnd, std::move(right));
}
Expr logical_or(Expr left, Expr right) {
  return binary_expr(std::move(left), Operator::LogicalOr, std::move(right));
}
Expr cast(Expr e, DataType dtype) { return ex::Cast{share(std::move(e)), std::move(dtype), CastOptions::NonStrict}; }
Expr strict_cast(Expr e, DataType dtype) {
  return ex::Cast{share(std::move(e)), std::move(dtype), CastOptions::Strict};
}

Expr min(Expr e) { return agg(AggKind::Min, std::move(e)); }
// The 1 is propagate_nans; min() leaves it at 0.
Expr nan_min(Expr e) { return agg(AggKind::Min, std::move(e), 1); }
Expr max(Expr e) { return agg(AggKind::Max, std::move(e)); }
Expr nan_max(Expr e) { return agg(AggKind::Max, std::move(e), 1); }
Expr median(Expr e) { return agg(AggKind::Median, std::move(e)); }
Expr mean(Expr e) { return agg(AggKind::Mean, std::move(e)); }
Expr sum(Expr e) { return agg(AggKind::Sum, std::move(e)); }
Expr first(Expr e) { return agg(AggKind::First, std::move(e)); }
Expr last(Expr e) { return agg(AggKind::Last, std::move(e)); }
Expr n_unique(Expr e) { return agg(AggKind::NUnique, std::move(e)); }
Expr implode(Expr e) { return agg(AggKind::Implode, std::move(e)); }
// The flag travels in param, so a count with nulls and one without them compare as different
// expressions.
Expr count(Expr e, bool include_nulls) { return agg(AggKind::Count, std::move(e), include_nulls ? 1 : 0); }
Expr std_dev(Expr e, uint8_t ddof) { return agg(AggKind::Std, std::move(e), ddof); }
Expr var(Expr e, uint8_t ddof) { return agg(AggKind::Var, std::move(e), ddof); }
// This does not go through agg() because it needs a second operand and a rule. param stays 0, as
// Quantile has no use for it.
Expr quantile(Expr e, Expr q, QuantileRule method) {
  return ex::Agg{AggKind::Quantile, share(std::move(e)), 0, share(std::move(q)), method};
}

Expr boolean_function(Expr e, FunctionKind::Boolean kind) {
  std::vector<Expr> input;
  input.push_back(std::move(e));
  // Only collect_groups is set; the other options keep their defaults.
  FunctionOptions options;
  options.collect_groups = ApplyKind::ElementWise;
  return ex::Function{std::move(input), FunctionKind::boolean(kind), options};
}

Expr fill_nan(Expr e, Expr fill) {
  // Both tests take a copy of e, so e may be moved only in the final return. For the rows 1.0, NaN
  // and null, keep is true for 1.0 through IsNotNan, false for NaN, and true for null through
  // IsNull, so only the NaN row takes fill.
  Expr keep = binary_expr(boolean_function(e, FunctionKind::Boolean::IsNotNan), Operator::Or,
                          boolean_function(e, FunctionKind::Boolean::IsNull));
  return build_ternary(std::move(keep), std::move(e), std::move(fill));
}

}  // namespace vexil::plan
