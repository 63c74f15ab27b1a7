/// The report of a failed lowering: the innermost error with the plan built up to the failure.
#pragma once

#include <string>
#include <string_view>

#include "vexil-error/error.h"
#include "vexil-plan/plans/ir/inputs.h"

namespace vexil::plan {

/// Returns an error of the innermost kind of `err`'s Context chain whose message is the innermost
/// message + "\n\nResolved plan until failure:\n\n\t---> FAILED HERE RESOLVING " + label +
/// " <---\n" + the plan text of `plan` (an IO error keeps its operating-system error).
EngineError failure_report(EngineError err, std::string_view label, PlanRef plan);

/// Returns the indented plan text of `plan` used by the report.
std::string lowered_plan_text(PlanRef plan);

}  // namespace vexil::plan
