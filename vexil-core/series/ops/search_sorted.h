/// Insertion points of a second column's values into a sorted Series.
#pragma once

#include "vexil-core/chunked_array/ops/search_sorted.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil {

/// Returns, for each value of `needles` in order, the row at which it would be
/// inserted into `column` (sorted in the stated direction, its nulls at one
/// end) to keep it sorted: a UInt32 column of one chunk, without nulls, named
/// like `column`. Temporal columns are searched by their physical values, Enum
/// by its codes, String by its bytes; Binary takes Binary or BinaryOffset
/// needles. Categorical fails with InvalidOperation
/// "'search_sorted' is not supported on dtype: {}"; BinaryOffset, List, Null
/// and Unknown columns with
/// "`search_sorted` operation not supported for dtype `{}`". Boolean and String
/// columns take needles of their own type, else the view's SchemaMismatch;
/// numeric needles of another physical type are a broken invariant.
Result<Series> series_search_sorted(const Series &column, const Series &needles, SearchSide side,
                                    bool descending);

}  // namespace vexil
