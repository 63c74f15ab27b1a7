/// Projection executors (SimpleProjection takes named columns, Select evaluates expressions) and the
/// shared evaluation and assembly of projection results.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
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

/// Evaluates a list holding window expressions: windows are sorted into partitions by their partition key text
/// (`window_partition_key`), each partition runs on its own split RunState, whose window caches the first
/// window fills before the others read them; the other expressions run in parallel. Returns one Column per
/// expression, in expression order; the first error is returned.
Result<std::vector<Column>> eval_exprs_with_windows(const DataFrame& frame, std::span<const EvalExprRef> exprs,
                                                    const expr::RunState& state);
/// Evaluates one window partition (positions and expressions) on a split copy of `state` with `has_window` set.
/// With `try_cache_fill`, two or more expressions and exactly one window in each, the first runs alone with the
/// inherited caching setting and the others with caching on; otherwise caching is off. `parallel_rest` lets the
/// remaining expressions run on the WorkerPool.
Result<std::vector<std::pair<uint32_t, Column>>> eval_window_partition(
    const DataFrame& frame, std::span<const std::pair<uint32_t, EvalExprRef>> list, const expr::RunState& state,
    bool try_cache_fill, bool parallel_rest);

/// Checks the results (duplicate names, lengths), repeats length-one results to the frame height
/// where broadcasting allows, and builds the output frame. `zero_length`: the input frame has no
/// rows or no columns, so the output is cut to its shortest column.
Result<DataFrame> assemble_projection(const DataFrame& input, std::span<const EvalExprRef> exprs,
                                      std::vector<Column> results, bool zero_length,
                                      const plan::ProjectionOptions& options);

}  // namespace vexil::mem
