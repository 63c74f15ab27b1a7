/// The row positions of the first k rows of a sort order, found by selection over encoded rows instead of a
/// full sort.
#pragma once

#include <cstddef>
#include <span>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/sort/sort_options.h"
#include "vexil-error/result.h"

namespace vexil {

class Column;

/// Returns the positions of the first min(k, n) rows of the sort of `keys` (at least one; n is the first key's
/// length) by `options`, in sorted order, as a UInt32 column named "". One-entry option lists are repeated for
/// every key in `options` itself. One key with a `limit` and without `maintain_order` is answered by that
/// column's own limited sort permutation (named as the column). Otherwise the keys are row-encoded and the k
/// smallest rows selected; rows with equal keys are kept and ordered by row position. Option lists of another
/// length than the key count fail with ComputeError "the length of `{}` ({}) does not match the number of series
/// ({})"; errors of the row encoding are returned.
Result<IdxColumn> arg_bottom_k(size_t k, std::span<const Column> keys, SortMultipleOptions& options);

}  // namespace vexil
