/// Durations assembled from component columns (weeks down to nanoseconds).
#pragma once

#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"

namespace vexil {

/// Whether a component is the constant 0: one row holding a non-null 0.
bool is_zero_scalar(const Column& column);

/// Builds a Duration(unit) column from eight components, in this order: weeks, days, hours, minutes,
/// seconds, milliseconds, microseconds, nanoseconds. Each is cast to Int64; one-row components serve every
/// row and zero scalars are skipped; a null in an added component makes its row null. Components finer
/// than the unit are divided down rounding toward negative infinity (-1,500 ns is -2 µs), coarser ones
/// multiplied, wrapping on overflow. The result is named like the unit's own component; any empty input
/// gives an empty column named like the weeks. Errors: ComputeError "`duration` expects 8 component
/// columns, got {}"; InvalidOperation "cannot do a binary operation on columns of different lengths: got {}
/// and {}"; the casts' errors.
Result<Column> duration_from_components(std::span<const Column> columns, TimeUnit unit);

}  // namespace vexil
