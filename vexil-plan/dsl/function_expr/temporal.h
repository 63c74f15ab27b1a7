/// The bodies of the temporal function kinds (dt.*, duration and datetime).
#pragma once

#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/function_kind.h"

namespace vexil::plan {

/// Runs the body of temporal kind `kind` on its inputs (the count its builder guarantees).
Result<Column> call_temporal_function(const FunctionKind& kind, std::span<Column> inputs);

/// The epoch count of every value in `unit`: Date and Datetime values (and types that cast to
/// Datetime) as Int64 named like the input. Duration and Time: InvalidOperation "`timestamp` operation
/// not supported for dtype `{}`".
Result<Series> series_timestamp(const Series& s, TimeUnit unit);

}  // namespace vexil::plan
