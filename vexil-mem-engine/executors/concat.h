/// The executors of vertical and horizontal concatenations.
#pragma once

#include <vector>

#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/dsl/plan_options.h"

namespace vexil::mem {

/// Stacks the frames of its inputs vertically, in input order. A slice from the top runs the inputs
/// one by one and stops once the slice is complete; otherwise the inputs run in parallel (unless
/// `parallel` is off) and a slice is taken from the stacked frame. A union whose slice leaves no
/// row returns the first frame cut to zero rows. The inputs run once: `execute` takes them out.
class UnionExecNode final : public ExecNode {
 public:
  UnionExecNode(std::vector<ExecNodePtr> inputs, plan::UnionOptions options)
      : inputs_(std::move(inputs)), options_(std::move(options)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "UnionExecNode"; }

 private:
  std::vector<ExecNodePtr> inputs_;
  plan::UnionOptions options_;
};

/// Places the frames of its inputs side by side; shorter frames are padded with null rows.
class HConcatExecNode final : public ExecNode {
 public:
  HConcatExecNode(std::vector<ExecNodePtr> inputs, plan::HConcatOptions options)
      : inputs_(std::move(inputs)), options_(options) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "HConcatExecNode"; }

 private:
  std::vector<ExecNodePtr> inputs_;
  plan::HConcatOptions options_;
};

/// Runs `inputs` as WorkerPool tasks in groups of 3 x the thread count, each on a split RunState
/// whose branch index is offset by its position in the group; the frames come back in input order
/// and the first error of a group ends the run.
Result<std::vector<DataFrame>> run_inputs_in_parallel(std::vector<ExecNodePtr>& inputs,
                                                      const expr::RunState& state);

}  // namespace vexil::mem
