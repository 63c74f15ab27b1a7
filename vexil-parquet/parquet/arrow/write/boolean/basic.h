/// Values, statistics and pages of boolean leaves.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/parquet/statistics/statistics.h"

namespace vexil::parquet {

/// Appends the bits plainly, 8 a byte: the valid slots' bits when `is_optional` and the array has
/// a validity, else every bit.
void boolean_plain_values(const arrow::BooleanArray& array, bool is_optional, std::vector<uint8_t>& out);

/// Returns the statistics record: null count, distinct count (0, 1 or 2 valid values), and bounds
/// taken over every value bit (null slots included: wider than the valid values, still bounds).
format::Statistics boolean_statistics(const arrow::BooleanArray& array, const StatisticsOptions& options);

/// Writes one data page: Plain or Rle (4-byte count, then hybrid runs); any other encoding fails
/// with ComputeError "not yet implemented: Encoding boolean as {}".
Result<ExpandedDataPage> boolean_data_page(const arrow::BooleanArray& array, const PageWriteOptions& options,
                                           PrimitiveType primitive_type, Encoding encoding);

}  // namespace vexil::parquet
