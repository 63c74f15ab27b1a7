/// Projection executors (SimpleProjection takes named columns, Select evaluates expressions) and the
/// shared evaluation and assembly of projection results.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/dsl/plan_options.h"

namespace vexil::mem {

/// Takes the columns named by `columns` (schema order) of its input's frame, sharing their data.
class SimpleProjectionExecNode final : public ExecNode {
 public:
  SimpleProjectionExecNode(ExecNodePtr input, SchemaRef columns)
      : input_(std::move(input)), columns_(std::move(columns)) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "SimpleProjectionExecNode"; }

 private:
  ExecNodePtr input_;
  SchemaRef columns_;
};

/// Evaluates expressions over its input's frame; one output column per expression, in order.
class SelectExecNode final : public ExecNode {
 public:
  SelectExecNode(ExecNodePtr input, std::vector<EvalExprRef> exprs, bool window_in_exprs,
                 plan::ProjectionOptions options, bool parallel_by_rows)
      : input_(std::move(input)),
        exprs_(std::move(exprs)),
        window_in_exprs_(window_in_exprs),
        options_(options),
        parallel_by_rows_(parallel_by_rows) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "SelectExecNode"; }

  bool parallel_by_rows() const { return parallel_by_rows_; }
  bool window_in_exprs() const { return window_in_exprs_; }
  const plan::ProjectionOptions& options() const { return options_; }

 private:
  // Evaluates and assembles every chunk of `frame` on the worker pool, then stacks the results in
  // chunk order (the first error in chunk order is returned).
  Result<DataFrame> select_by_chunks(DataFrame frame, expr::RunState& state) const;

  ExecNodePtr input_;
  std::vector<EvalExprRef> exprs_;
  bool window_in_exprs_;
  plan::ProjectionOptions options_;
  bool parallel_by_rows_;
};

/// Evaluates every expression on `frame` (in parallel when `run_parallel` and there are two or more)
/// and returns one Column per expression in order; the first error in list order is returned.
/// Window caches of `state` are emptied afterwards when `window_in_exprs`.
Result<std::vector<Column>> evaluate_projection(const DataFrame& frame, std::span<const EvalExprRef> exprs,
                                                const expr::RunState& state, bool window_in_exprs,
                                                bool run_parallel);

/// Checks the results (duplicate names, lengths), repeats length-one results to the frame height
/// where broadcasting allows, and builds the output frame. `zero_length`: the input frame has no
/// rows or no columns, so the output is cut to its shortest column.
Result<DataFrame> assemble_projection(const DataFrame& input, std::span<const EvalExprRef> exprs,
                                      std::vector<Column> results, bool zero_length,
                                      const plan::ProjectionOptions& options);

}  // namespace vexil::mem
