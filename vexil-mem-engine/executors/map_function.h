/// The executors of a map-function node and of a frame held by the plan.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/plans/functions/plan_function.h"

namespace vexil::mem {

/// Runs its input and applies the plan function to the frame (a streaming pipeline node runs its
/// pipelines here; its input is an empty frame scan).
class MapFunctionExecNode final : public ExecNode {
 public:
  MapFunctionExecNode(std::shared_ptr<const plan::PlanFunction> function, ExecNodePtr input)
      : function_(std::move(function)), input_(std::move(input)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "MapFunctionExecNode"; }

 private:
  std::shared_ptr<const plan::PlanFunction> function_;
  ExecNodePtr input_;
};

/// Hands out the frame of the plan once, narrowed to the projected columns in their order.
class DataFrameScanExecNode final : public ExecNode {
 public:
  DataFrameScanExecNode(std::shared_ptr<const DataFrame> df, std::optional<std::vector<NameStr>> projection)
      : df_(std::move(df)), projection_(std::move(projection)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "DataFrameScanExecNode"; }

 private:
  std::shared_ptr<const DataFrame> df_;
  std::optional<std::vector<NameStr>> projection_;
};

}  // namespace vexil::mem
