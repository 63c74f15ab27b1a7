/// The body of the FillNull function expression: the input column with every null replaced by the
/// fill value's rows (one row standing for all).
#pragma once

#include <span>

#include "vexil-core/frame/column/column.h"
#include "vexil-error/result.h"

namespace vexil::plan {

/// `inputs` holds the input column and the fill value (the caller always passes both). An input
/// without nulls comes back unchanged whatever the fill. A Categorical input with a local map
/// filled with one of its categories keeps its map; every other case is `fill_null_default`.
Result<Column> fill_null_columns(std::span<const Column> inputs);

/// The general path: the input's rows where they are not null, the fill's elsewhere. The errors are
/// those of `zip_with_same_type` (a fill of another type or length).
Result<Column> fill_null_default(const Column& input, const Column& fill);

}  // namespace vexil::plan
