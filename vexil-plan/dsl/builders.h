/// Expression builders of the query language: columns, literals, aliases, operators, aggregations.
#pragma once

#include <string>
#include <string_view>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-plan/dsl/expr.h"

namespace vexil::plan {

/// Returns the wildcard for "*", else the column of that name.
Expr col(std::string_view name);
/// Returns the wildcard for "*", else the column; the name's storage is released for the wildcard.
Expr col(NameStr name);
inline Expr col(const char* name) { return col(std::string_view(name)); }
inline Expr col(const std::string& name) { return col(std::string_view(name)); }
/// Returns the literal expression of `value`.
Expr lit(LitValue value);
/// Returns the null literal.
Expr null_literal();
/// Returns `Len`.
Expr len();

/// Returns `e` renamed to `name`.
Expr alias(Expr e, NameStr name);
/// Returns the binary operation `left op right`.
Expr binary_expr(Expr left, Operator op, Expr right);
/// Returns `when predicate then truthy otherwise falsy`; whether the predicate is Boolean and the branches
/// agree is decided when the expression is lowered.
Expr build_ternary(Expr predicate, Expr truthy, Expr falsy);

/// A condition and its then-expression, waiting for the otherwise-expression.
struct WhenThen {
  Expr condition;
  Expr then;
};
/// Returns the pending pair (condition, then).
WhenThen when_then(Expr condition, Expr then);
/// Completes a pending pair: `build_ternary(condition, then, otherwise)`.
Expr then_otherwise(WhenThen pair, Expr otherwise);

/// Returns `left >= right`.
Expr gt_eq(Expr left, Expr right);
/// Returns `left <= right`.
Expr lt_eq(Expr left, Expr right);
/// Returns the logical and of two Boolean expressions.
Expr logical_and(Expr left, Expr right);
/// Returns the logical or of two Boolean expressions.
Expr logical_or(Expr left, Expr right);
/// Returns the non-strict cast of `e` to `dtype`.
Expr cast(Expr e, DataType dtype);
/// Returns the strict cast of `e` to `dtype`.
Expr strict_cast(Expr e, DataType dtype);

Expr min(Expr e);
/// Returns the minimum in which a NaN wins over every number.
Expr nan_min(Expr e);
Expr max(Expr e);
Expr nan_max(Expr e);
Expr median(Expr e);
Expr mean(Expr e);
Expr sum(Expr e);
Expr first(Expr e);
Expr last(Expr e);
Expr n_unique(Expr e);
Expr implode(Expr e);
/// Returns the count of non-null values (of all values with `include_nulls`).
Expr count(Expr e, bool include_nulls = false);
Expr std_dev(Expr e, uint8_t ddof);
Expr var(Expr e, uint8_t ddof);
Expr quantile(Expr e, Expr q, QuantileRule method);

/// Returns `e` sorted by its own values.
Expr sort(Expr e, SingleSortOptions options = {});
/// Returns `e` ordered by the keys `by`.
Expr sort_by(Expr e, std::vector<Expr> by, SortMultipleOptions options = {});
/// Returns the values of `e` at the positions `idx`; `returns_scalar` for one position per group.
Expr gather(Expr e, Expr idx, bool returns_scalar = false);
/// Returns the rows [offset, offset + length) of `e`.
Expr slice(Expr e, Expr offset, Expr length);
/// Returns the values of `e` where the Boolean `by` is true.
Expr filter(Expr e, Expr by);
/// Returns `function` evaluated per partition of `partition_by` and mapped back to the rows.
Expr over(Expr function, std::vector<Expr> partition_by,
          std::optional<std::pair<Expr, SingleSortOptions>> order_by = std::nullopt,
          WindowMapping mapping = WindowMapping::GroupsToRows);

/// Returns the Boolean function `kind` of one input.
Expr boolean_function(Expr e, FunctionKind::Boolean kind);
/// Returns `e` with NaN values replaced by `fill` (null values kept).
Expr fill_nan(Expr e, Expr fill);

}  // namespace vexil::plan
