/// StatsChecker: may a batch hold rows matching a predicate, judged from the statistics a scan hands it?
/// The interface lives with the scans that call it; the expressions implement it.
#pragma once

#include "vexil-error/result.h"
#include "vexil-io/predicates.h"

namespace vexil::expr {

using StatsChecker = io::StatsChecker;

}  // namespace vexil::expr
