/// The Boolean group of function expressions: the any/all reductions, the value tests, the
/// horizontal and/or and the negation.
#pragma once

#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"
#include "vexil-plan/dsl/function_kind.h"

namespace vexil::plan {

/// Runs member `sub` over `inputs` (input 0 first; the horizontal members read all). `ignore_nulls`
/// is the any/all flag: set, nulls are skipped; clear, the answer is three-valued. Any and All give
/// a one-row Series column (never a Scalar column); the other results go through
/// `column_from_series` and are named after input 0. Errors are those of the Boolean view, the value
/// tests, the casts to Boolean and `not`.
Result<Column> call_boolean_function(FunctionKind::Boolean sub, bool ignore_nulls, std::span<Column> inputs);

}  // namespace vexil::plan
