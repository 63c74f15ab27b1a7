/// ScanPredicate: a filter expression as scans hold it, evaluated outside an executor with its own RunState.
#pragma once

#include <memory>

#include "vexil-core/frame/frame.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-expr/expressions/eval_expr.h"

namespace vexil::expr {

/// An immutable wrapper of a predicate; one shared object may be used from several threads at once.
class ScanPredicate {
 public:
  ScanPredicate(EvalExprRef expr, bool window_present) : expr_(std::move(expr)), window_present_(window_present) {}

  const EvalExprRef& expr() const { return expr_; }
  bool window_present() const { return window_present_; }

  /// Evaluates on `frame` with a fresh RunState (its window flag set when a window is present) and returns
  /// the result as a Series (compact columns expanded to their own length). Type and length are not checked.
  Result<Series> evaluate_predicate(const DataFrame& frame) const;
  /// Forwards to the wrapped expression.
  void collect_input_columns(NameSet& names) const { expr_->collect_input_columns(names); }
  /// Returns the wrapped expression's checker; it lives as long as this object.
  const StatsChecker* as_stats_checker() const { return expr_->as_stats_checker(); }

 private:
  EvalExprRef expr_;
  bool window_present_;
};

using ScanPredicateRef = std::shared_ptr<const ScanPredicate>;

/// Wraps `expr`, recording whether its source expression holds a window node anywhere.
ScanPredicateRef wrap_scan_predicate(EvalExprRef expr);

}  // namespace vexil::expr
