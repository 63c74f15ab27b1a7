/// The executor of a scan whose rows come from a caller's scan function.
#include "vexil-mem-engine/executors/scan/anonymous.h"

#include "vexil-core/frame/rows.h"
#include "vexil-core/series/downcast.h"
#include "vexil-error/macros.h"

namespace vexil::mem {

Result<DataFrame> AnonymousScanExecNode::execute(expr::RunState& state) {
  plan::AnonymousScanRequest request;
  if (const auto& slice = file_options_.slice) {
    // No plan gives a caller's scan a slice that starts after row 0.
    if (slice->first != 0)
      return EngineError::invalid_operation("a caller's scan cannot start at row {}", slice->first);
    // The start is row 0 here, so the slice's length alone is the row limit. Without a slice,
    // `n_rows` keeps its default.
    request.n_rows = slice->second;
  }
  request.with_columns = file_options_.with_columns;
  request.schema = schema_;
  request.output_schema = output_schema_;
  if (predicate_) state.set_has_window();
  const bool accepts = function_->allows_predicate_pushdown();
  if (!predicate_) return function_->scan(std::move(request));
  if (accepts) {
    if (const plan::Expr* source = predicate_->source_expr()) request.predicate = *source;
    return function_->scan(std::move(request));
  }
  // The request, row limit included, reaches the function before this node filters. If the
  // function returns 10 rows under a limit of 10 and the predicate keeps 4, the result has 4 rows.
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, function_->scan(std::move(request)));
  VEXIL_ASSIGN_OR_RETURN(Column result, predicate_->eval_on_frame(frame, state));
  if (window_in_predicate_) state.clear_window_cache();
  // The mask is a pointer to the evaluated column's data, so `result` has to outlive the filter
  // call.
  Result<const BooleanColumn*> mask = series_as_boolean(result.materialized_series());
  // Replaces the downcast's own error with one that names the predicate as the cause.
  if (!mask) return EngineError::compute("filter predicate was not of type boolean");
  return frame_filter(frame, **mask);
}

}  // namespace vexil::mem
