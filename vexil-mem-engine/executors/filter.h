/// The filter executor: keeps the rows of its input's frame where a Boolean predicate holds.
#pragma once

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-mem-engine/executors/executor.h"

namespace vexil::mem {

/// Keeps the rows of its input's frame where the predicate is true (a null counts as false). An element-wise
/// predicate over a chunked frame, or over a frame at least as wide as the pool has threads, is evaluated on row
/// parts in parallel, which are put back together in order; any other on the whole frame, whose columns are then
/// filtered in parallel.
class FilterExecNode final : public ExecNode {
 public:
  FilterExecNode(EvalExprRef predicate, ExecNodePtr input, bool window_in_predicate, bool elementwise_predicate)
      : predicate_(std::move(predicate)),
        input_(std::move(input)),
        window_in_predicate_(window_in_predicate),
        elementwise_predicate_(elementwise_predicate) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "FilterExecNode"; }

  bool window_in_predicate() const { return window_in_predicate_; }
  bool elementwise_predicate() const { return elementwise_predicate_; }

 private:
  Result<DataFrame> filter_frame(DataFrame frame, expr::RunState& state) const;
  Result<DataFrame> filter_whole_frame(const DataFrame& frame, expr::RunState& state) const;
  Result<DataFrame> filter_frame_parts(std::vector<DataFrame> parts, const expr::RunState& state) const;

  EvalExprRef predicate_;
  ExecNodePtr input_;
  bool window_in_predicate_;
  bool elementwise_predicate_;
};

/// Returns a predicate's result as a Boolean column (compact columns expanded), or ComputeError "filter predicate
/// must be of type `Boolean`, got `{}`" naming its DataType.
Result<BooleanColumn> predicate_mask(const Column& result);

}  // namespace vexil::mem
