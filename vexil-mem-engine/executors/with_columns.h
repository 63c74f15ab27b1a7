/// The with-columns executor: computed columns added to, or replacing columns of, the input's
/// frame.
#pragma once

#include <vector>

#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/dsl/plan_options.h"

namespace vexil::mem {

/// Evaluates `exprs` over its input's frame and places each result where `output_schema` puts it (a
/// column of the same name is replaced, a new one appended); length-one results are repeated to the
/// frame's height. Frames of several chunks may be evaluated chunk by chunk.
class WithColumnsExecNode final : public ExecNode {
 public:
  WithColumnsExecNode(ExecNodePtr input, std::vector<EvalExprRef> exprs, SchemaRef output_schema,
                      bool window_in_exprs, plan::ProjectionOptions options, bool parallel_by_rows)
      : input_(std::move(input)),
        exprs_(std::move(exprs)),
        output_schema_(std::move(output_schema)),
        window_in_exprs_(window_in_exprs),
        options_(options),
        parallel_by_rows_(parallel_by_rows) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "WithColumnsExecNode"; }

  bool parallel_by_rows() const { return parallel_by_rows_; }

 private:
  Result<DataFrame> by_chunks(DataFrame frame, const expr::RunState& state) const;
  Result<DataFrame> whole(DataFrame frame, const expr::RunState& state) const;

  ExecNodePtr input_;
  std::vector<EvalExprRef> exprs_;
  SchemaRef output_schema_;
  bool window_in_exprs_;
  plan::ProjectionOptions options_;
  bool parallel_by_rows_;
};

}  // namespace vexil::mem
