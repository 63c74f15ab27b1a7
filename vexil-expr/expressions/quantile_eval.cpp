/// QuantileEval: the quantile of an input at a probability given by an expression of one number, over a whole
/// frame or per group.
#include <utility>

#include "vexil-core/frame/column/column_forward.h"
#include "vexil-core/frame/column/column_ops.h"
#include "vexil-core/frame/column/column_reduce.h"
#include "vexil-error/macros.h"
#include "vexil-expr/expressions/kinds.h"

namespace vexil::expr {

namespace {

// Reduces the input to its quantile at a single probability q, giving one row for a frame or one
// per group. Both evaluation paths take q from get_quantile, which runs the quantile expression on
// the whole frame even when grouping, so q cannot differ between groups. The input is evaluated
// first, so its error wins over one from the quantile expression. The result carries the input's
// name.
class QuantileEval final : public EvalExpr {
 public:
  QuantileEval(EvalExprRef input, EvalExprRef quantile, QuantileRule method)
      : input_(std::move(input)), quantile_(std::move(quantile)), method_(method) {}

  // No source expression is kept, so callers must test for null, as wrap_scan_predicate does
  // before it looks for window nodes.
  const plan::Expr* source_expr() const override { return nullptr; }

  Result<Column> eval_on_frame(const DataFrame& frame, const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(Column c, input_->eval_on_frame(frame, state));
    VEXIL_ASSIGN_OR_RETURN(double q, get_quantile(frame, state));
    VEXIL_ASSIGN_OR_RETURN(Scalar s, column_quantile_reduce(c, q, method_));
    return Column(ScalarColumn(NameStr(c.name()), std::move(s), 1));
  }

  Result<GroupEvalContext> eval_on_groups(const DataFrame& frame, const GroupIndexView& groups,
                                          const RunState& state) const override {
    VEXIL_ASSIGN_OR_RETURN(GroupEvalContext ctx, input_->eval_on_groups(frame, groups, state));
    // Copied before the context is moved from below; the aggregated column is renamed to it at the
    // end.
    const NameStr name(ctx.values().name());
    // One q for every group, read from the whole frame.
    VEXIL_ASSIGN_OR_RETURN(double q, get_quantile(frame, state));
    VEXIL_ASSIGN_OR_RETURN(auto flat, std::move(ctx).final_values_and_groups());
    const std::shared_ptr<const GroupIndex> g = flat.second.as_index();
    VEXIL_ASSIGN_OR_RETURN(Column out, column_agg_quantile(flat.first, *g, q, method_));
    out.rename(name);
    return GroupEvalContext(std::move(out), groups, true);
  }

  Result<Field> output_field(const Schema& schema) const override { return input_->output_field(schema); }

  void collect_input_columns(NameSet& names) const override {
    input_->collect_input_columns(names);
    quantile_->collect_input_columns(names);
  }
  bool returns_scalar() const override { return true; }

 private:
  // Demands exactly one row: a literal 0.5 gives 0.5, while two rows or none are errors, and so is
  // a value from which no double can be extracted.
  Result<double> get_quantile(const DataFrame& frame, const RunState& state) const {
    VEXIL_ASSIGN_OR_RETURN(Column qc, quantile_->eval_on_frame(frame, state));
    if (qc.len() > 1) {
      return EngineError::compute(
          "vexil only supports computing a single quantile; make sure the 'quantile' expression input produces a "
          "single quantile");
    }
    // Row 0 is read next, so an empty result has to stop here.
    if (qc.len() == 0) return EngineError::out_of_bounds("index {} is out of bounds for sequence of length {}", 0, 0);
    VEXIL_ASSIGN_OR_RETURN(AnyValue v, column_get(qc, 0));
    const std::optional<double> q = any_value_extract<double>(v);
    if (!q) {
      return EngineError::compute("could not extract number from any-value of dtype: '{}'", dtype_of_value(v).display());
    }
    return *q;
  }

  EvalExprRef input_;
  EvalExprRef quantile_;
  QuantileRule method_;
};

}  // namespace

EvalExprRef make_quantile_eval(EvalExprRef input, EvalExprRef quantile, QuantileRule method) {
  return std::make_shared<QuantileEval>(std::move(input), std::move(quantile), method);
}

}  // namespace vexil::expr
