/// The map-function and frame-scan executors.
#include "vexil-mem-engine/executors/map_function.h"

#include "vexil-error/macros.h"

namespace vexil::mem {

Result<DataFrame> MapFunctionExecNode::execute(expr::RunState& state) {
  VEXIL_TRY(state.should_stop());
  VEXIL_ASSIGN_OR_RETURN(DataFrame frame, input_->execute(state));
  return function_->evaluate(std::move(frame));
}

Result<DataFrame> DataFrameScanExecNode::execute(expr::RunState&) {
  // The frame leaves the node; its columns' data stay shared with any other holder.
  std::shared_ptr<const DataFrame> taken = std::exchange(df_, std::make_shared<const DataFrame>());
  DataFrame frame = *taken;
  taken.reset();
  if (!projection_) return frame;
  return frame_select(frame, *projection_);
}

}  // namespace vexil::mem
