/// PipeExpr: an expression of the plan as the streaming engine evaluates it, chunk by chunk.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "vexil-core/datatypes/schema.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"
#include "vexil-expr/expressions/eval_expr.h"
#include "vexil-pipe/operators/chunks.h"
#include "vexil-plan/plans/aexpr/expr_ir.h"
#include "vexil-plan/plans/aexpr/expr_node.h"
#include "vexil-plan/utils/arena.h"

namespace vexil::pipe {

/// A shared, immutable planned expression. The first three operations are those a file reader
/// asks of a pushed predicate; forks of an operator or sink share one PipeExpr across threads.
class PipeExpr {
 public:
  explicit PipeExpr(expr::EvalExprRef expr) : expr_(std::move(expr)) {}

  /// Evaluates on a whole frame with a RunState of its own; the result as a full Series.
  Result<Series> evaluate(const DataFrame& frame) const;
  /// Adds the names of the columns the expression reads.
  void add_live_columns(expr::NameSet& names) const { expr_->collect_input_columns(names); }
  /// Returns the expression's statistics checker, when it has one.
  const expr::StatsChecker* stats_checker() const { return expr_->as_stats_checker(); }
  /// Evaluates on a chunk's frame with the RunState of the pipeline context; the result as a full
  /// Series.
  Result<Series> evaluate_chunk(const DataFrame& frame, const PipeContext& context) const;
  /// Returns the name and type of the result for an input of `schema`.
  Result<Field> output_field(const Schema& schema) const { return expr_->output_field(schema); }
  /// Returns the query-language expression it was planned from; one without is an internal error.
  const plan::Expr& source_expr() const;
  /// Returns the planned expression itself, for the in-memory steps the operators share.
  const expr::EvalExprRef& eval_expr() const { return expr_; }

 private:
  expr::EvalExprRef expr_;
};

using PipeExprRef = std::shared_ptr<const PipeExpr>;

/// Plans `e` in the default (not aggregation) context over `schema` with a fresh planner state and
/// wraps it; the planner's error is returned unchanged.
Result<PipeExprRef> to_pipe_expr(const plan::ExprIR& e, const plan::NodeArena<plan::ExprNode>& arena,
                                 const SchemaRef& schema);

/// The names of the columns `exprs` produce over `schema`, in expression order (a name produced
/// twice is listed twice). An expression whose result field cannot be found there is a broken
/// invariant: callers planned every expression over that schema already.
std::shared_ptr<const std::vector<NameStr>> expression_output_names(std::span<const PipeExprRef> exprs,
                                                                    const Schema& schema);

}  // namespace vexil::pipe
