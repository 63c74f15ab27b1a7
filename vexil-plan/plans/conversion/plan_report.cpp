/// The report of a failed lowering: the innermost error with the plan built up to the failure.
#include "vexil-plan/plans/conversion/plan_report.h"

#include <fmt/format.h>

#include "vexil-plan/plans/ir/tree_format.h"

namespace vexil::plan {

std::string lowered_plan_text(PlanRef plan) { return plan_text(plan); }

EngineError failure_report(EngineError err, std::string_view label, PlanRef plan) {
  const EngineError* inner = &err;
  while (inner->kind() == ErrorKind::Context && inner->inner() != nullptr) inner = inner->inner();
  std::string msg = fmt::format(
      "{}\n\nResolved plan until failure:\n\n\t---> FAILED HERE RESOLVING {} <---\n{}",
      inner->message(), label, lowered_plan_text(plan));
  if (inner->kind() == ErrorKind::IO && inner->io_error() != nullptr)
    return EngineError::io(*inner->io_error(), err_string_from(std::move(msg)));
  return EngineError::make(inner->kind(), std::move(msg));
}

}  // namespace vexil::plan
