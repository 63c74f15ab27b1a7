/// The sort executor: key evaluation, naming and length checks, then the frame sort.
#include "vexil-mem-engine/executors/sort.h"

#include <string>

#include "vexil-core/frame/layout.h"
#include "vexil-core/frame/sort.h"
#include "vexil-error/macros.h"
#include "vexil-plan/dsl/expr.h"

namespace vexil::mem {

Result<DataFrame> SortExecNode::execute(expr::RunState& state) {
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  VEXIL_TRY(state.should_stop());
  // The scan's chunks are joined a block of rows at a time: on one thread this takes seconds.
  VEXIL_TRY(frame_rechunk_until_stopped(frame));
  const size_t height = frame.height();
  std::vector<Column> keys;
  keys.reserve(by_column_.size());
  for (size_t i = 0; i < by_column_.size(); ++i) {
    const expr::EvalExpr& e = *by_column_[i];
    VEXIL_ASSIGN_OR_RETURN(Column key, e.eval_on_frame(frame, state));
    const plan::Expr* source = e.source_expr();
    if (source == nullptr || source->kind() != plan::ExprKind::Column) {
      key.rename(NameStr(fmt::format("_VEXIL_SORT_BY_{}", i)));
    }
    if (key.len() != height) {
      return EngineError::shape_mismatch(
          "sort expressions must have same length as DataFrame, got DataFrame height: {} and Series length: {}",
          height, key.len());
    }
    keys.push_back(std::move(key));
  }
  VEXIL_ASSIGN_OR_RETURN(DataFrame out, frame_sort(frame, std::move(keys), sort_options_, slice_));
  // With the input gone, sorted (or sliced) texts stop keeping every input buffer alive.
  frame = DataFrame();
  frame_compact_views(out);
  return out;
}

}  // namespace vexil::mem
