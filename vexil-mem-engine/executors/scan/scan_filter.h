/// The row filter a scan hands to the CSV reader (and filters its frames with), made from a planned predicate.
#pragma once

#include <memory>

#include "vexil-io/csv/read/read_impl.h"
#include "vexil-mem-engine/executors/executor.h"

namespace vexil::mem {

/// Wraps `predicate` (null gives null) as the reader's row filter; each evaluation runs under a
/// fresh RunState of its own, so the filter is safe to share between the reader's chunk jobs.
std::shared_ptr<const io::CsvRowPredicate> to_csv_row_predicate(const EvalExprRef& predicate);

}  // namespace vexil::mem
