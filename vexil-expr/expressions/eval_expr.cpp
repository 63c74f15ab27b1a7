/// The default operations of EvalExpr and PartitionedAggExpr, and the expression texts of messages.
#include "vexil-expr/expressions/eval_expr.h"

#include <fmt/format.h>

#include "vexil-error/panic.h"

namespace vexil::expr {

// Gives a kind of expression that overrides nothing the cautious answers: no constant, no
// partitioned form, no statistics check, neither literal nor scalar. `expect_partitioned` relies
// on the null default to detect kinds the partitioned group-by cannot run, and `origin_suffix`
// builds on `expr_display`.
std::optional<Column> EvalExpr::fold_constant_depth(uint8_t) const { return std::nullopt; }
const PartitionedAggExpr* EvalExpr::as_partitioned() const { return nullptr; }
const StatsChecker* EvalExpr::as_stats_checker() const { return nullptr; }
bool EvalExpr::is_literal_value() const { return false; }
bool EvalExpr::returns_scalar() const { return false; }

Result<Column> PartitionedAggExpr::finish_partitions(Column partitioned, const GroupIndexView&,
                                                     const RunState&) const {
  // Only right when the partial rows already are the final ones.
  return partitioned;
}

const PartitionedAggExpr& expect_partitioned(const EvalExpr& e) {
  const PartitionedAggExpr* p = e.as_partitioned();
  VEXIL_ASSERT(p != nullptr, "assertion failed: the input supports the partitioned group-by");
  return *p;
}

// Null is valid, as the aggregation kinds have no source expression.
std::string expr_display(const plan::Expr* e) { return e == nullptr ? std::string() : e->display(); }

std::string origin_suffix(const plan::Expr* e) {
  return fmt::format("\n\nError originated in expression: '{}'", expr_display(e));
}

}  // namespace vexil::expr
