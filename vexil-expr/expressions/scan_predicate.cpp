/// ScanPredicate: evaluation of a scan's filter on a fresh RunState.
#include "vexil-expr/expressions/scan_predicate.h"

#include "vexil-error/macros.h"
#include "vexil-plan/plans/conversion/expr_traversal.h"

namespace vexil::expr {

Result<Series> ScanPredicate::evaluate_predicate(const DataFrame& frame) const {
  RunState state;
  if (window_present_) state.set_has_window();
  VEXIL_ASSIGN_OR_RETURN(Column c, expr_->eval_on_frame(frame, state));
  // A Scalar column expands to its own length, not necessarily the frame's height.
  return std::move(c).take_materialized_series();
}

ScanPredicateRef wrap_scan_predicate(EvalExprRef expr) {
  const plan::Expr* src = expr->source_expr();
  const bool window = src != nullptr && plan::expr_contains_kind(*src, plan::ExprKind::Window);
  return std::make_shared<const ScanPredicate>(std::move(expr), window);
}

}  // namespace vexil::expr
