/// Per-list sum and mean of List columns.
#pragma once

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/series/series.h"
#include "vexil-error/result.h"

namespace vexil::ops {

/// Returns the sum of every list, named like the column; a null list is null, an empty one 0. Without nulls
/// in any chunk's child: numeric inner types run one offsets kernel per chunk (Int8, Int16, UInt8 and UInt16
/// are widened to Int64; integer sums wrap; floats add in list order from -0.0, so an empty float list sums
/// to -0.0) and Boolean lists count their true values (UInt32). Otherwise every row is summed as a Series
/// (nulls skipped); types without a typed sum give the Series `sum` Scalar, whose error is returned.
Result<Series> list_column_sum(const ChunkedColumn<ListType>& column);
/// Returns the mean of every list: Float32 for Float32 lists, else Float64; null for a null, empty or
/// all-null list. The offsets road adds the converted values in list order from -0.0.
Series list_column_mean(const ChunkedColumn<ListType>& column);

}  // namespace vexil::ops
