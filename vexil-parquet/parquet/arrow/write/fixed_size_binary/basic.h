/// Plain values, statistics and pages of fixed-size byte leaves (fixed-size binary, and the
/// intervals and wide decimals written as fixed-length bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/parquet/statistics/statistics.h"

namespace vexil::parquet {

/// Appends the values' bytes: the valid slots when `is_optional` and the array has a validity,
/// else the whole value bytes.
void fixed_size_plain_values(const arrow::FixedSizeBinaryArray& array, bool is_optional, std::vector<uint8_t>& out);
/// Returns the null count and the unsigned bytewise extremes of the valid values under their flags.
FixedLenStatistics fixed_size_statistics(const arrow::FixedSizeBinaryArray& array, PrimitiveType primitive_type,
                                         const StatisticsOptions& options);
/// Writes one Plain data page; `statistics`, computed by the caller, go into the header as given.
Result<ExpandedDataPage> fixed_size_data_page(const arrow::FixedSizeBinaryArray& array,
                                              const PageWriteOptions& options, PrimitiveType primitive_type,
                                              std::optional<FixedLenStatistics> statistics);

}  // namespace vexil::parquet
