/// The predicate a scan hands to its readers (CSV chunks, Parquet row groups), made from a planned predicate.
#pragma once

#include <memory>

#include "vexil-io/predicates.h"
#include "vexil-mem-engine/executors/executor.h"

namespace vexil::mem {

/// Wraps `predicate` (null gives null) as the readers' predicate; each evaluation runs under a
/// fresh RunState of its own, so it is safe to share between the readers' jobs.
std::shared_ptr<const io::PushedPredicate> to_scan_predicate(const EvalExprRef& predicate);

}  // namespace vexil::mem
