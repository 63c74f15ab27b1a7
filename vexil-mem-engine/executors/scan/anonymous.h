/// The executor of a scan whose rows come from a caller's scan function.
#pragma once

#include <memory>
#include <optional>

#include "vexil-mem-engine/executors/executor.h"
#include "vexil-plan/dsl/anonymous_scan.h"

namespace vexil::mem {

/// Calls the scan function once with the scan's row limit, columns and schemas. A predicate goes to
/// the function when it accepts predicates; otherwise the node filters the function's rows with it.
class AnonymousScanExecNode final : public ExecNode {
 public:
  AnonymousScanExecNode(std::shared_ptr<const plan::AnonymousScan> function,
                        plan::FileScanOptions file_options, SchemaRef schema, EvalExprRef predicate,
                        SchemaRef output_schema, bool window_in_predicate)
      : function_(std::move(function)),
        file_options_(std::move(file_options)),
        schema_(std::move(schema)),
        predicate_(std::move(predicate)),
        output_schema_(std::move(output_schema)),
        window_in_predicate_(window_in_predicate) {}
  Result<DataFrame> execute(expr::RunState& state) override;
  std::string_view kind_name() const override { return "AnonymousScanExecNode"; }

 private:
  std::shared_ptr<const plan::AnonymousScan> function_;
  plan::FileScanOptions file_options_;
  SchemaRef schema_;
  EvalExprRef predicate_;
  SchemaRef output_schema_;
  bool window_in_predicate_;
};

}  // namespace vexil::mem
