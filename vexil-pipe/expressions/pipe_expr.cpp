/// PipeExpr evaluation and planning.
#include "vexil-pipe/expressions/pipe_expr.h"

#include "vexil-error/macros.h"
#include "vexil-error/panic.h"
#include "vexil-expr/planner/expr_planner.h"

namespace vexil::pipe {

// Runs a planned expression on frames and turns the resulting column into a full Series.
// to_pipe_expr plans it against an input schema; evaluate then creates a run state for each call,
// while evaluate_chunk borrows the one in the context, so only the latter shares state between
// chunks.
Result<Series> PipeExpr::evaluate(const DataFrame& frame) const {
  expr::RunState state;
  VEXIL_ASSIGN_OR_RETURN(Column c, expr_->eval_on_frame(frame, state));
  return std::move(c).take_materialized_series();
}

Result<Series> PipeExpr::evaluate_chunk(const DataFrame& frame, const PipeContext& context) const {
  VEXIL_ASSIGN_OR_RETURN(Column c, expr_->eval_on_frame(frame, context.state));
  return std::move(c).take_materialized_series();
}

const plan::Expr& PipeExpr::source_expr() const {
  const plan::Expr* e = expr_->source_expr();
  VEXIL_ASSERT(e != nullptr, "a pipe expression keeps the expression it was planned from");
  return *e;
}

Result<PipeExprRef> to_pipe_expr(const plan::ExprIR& e, const plan::NodeArena<plan::ExprNode>& arena,
                                 const SchemaRef& schema) {
  VEXIL_ASSIGN_OR_RETURN(uint16_t depth, expr::read_max_expr_depth());
  // The planner state belongs to this call alone; if the depth limit cannot be read, nothing is
  // planned.
  expr::ExprPlanState state = expr::ExprPlanState::with_limit(depth, true);
  VEXIL_ASSIGN_OR_RETURN(expr::EvalExprRef planned,
                         expr::build_eval_expr(e, expr::PlanContext::Default, arena, schema, state));
  return std::make_shared<const PipeExpr>(std::move(planned));
}

std::shared_ptr<const std::vector<NameStr>> expression_output_names(std::span<const PipeExprRef> exprs,
                                                                    const Schema& schema) {
  std::vector<NameStr> names;
  names.reserve(exprs.size());
  for (const PipeExprRef& e : exprs) {
    Result<Field> field = e->output_field(schema);
    // The function returns no Result, so an expression that does not fit `schema` ends in a panic.
    // Pass the schema the expressions were planned over.
    if (!field) panic("called `Result::unwrap()` on an `Err` value: " + field.error().debug());
    names.push_back(std::move(field->name));
  }
  return std::make_shared<const std::vector<NameStr>>(std::move(names));
}

}  // namespace vexil::pipe
