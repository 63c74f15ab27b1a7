/// One data page of a flat leaf, by Arrow data type: the physical type, the conversion and the
/// value writer; and the fixed-length forms of decimals and intervals.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vexil-arrow/array/array.h"
#include "vexil-arrow/array/fixed_size_binary/fixed_size_binary.h"
#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/parquet/statistics/statistics.h"

namespace vexil::parquet {

/// Writes one data page of a flat leaf (the page's slice of it). Types without a route fail with
/// ComputeError "not yet implemented: Writing parquet pages for data type {}"; the value writers'
/// encoding refusals are passed on.
Result<ExpandedPage> encode_flat_page(const arrow::Array& leaf, PrimitiveType primitive_type,
                                      const PageWriteOptions& options, Encoding encoding);

/// Returns the last `width` bytes (at most 16) of each value's 16-byte big-endian form, as a
/// fixed-size binary array with the input's validity.
arrow::FixedSizeBinaryArray decimal_to_fixed_bytes(const arrow::PrimitiveArray<arrow::i128>& values, size_t width);
/// Returns each month count as 12 bytes: the months little-endian, then 8 zero bytes.
arrow::FixedSizeBinaryArray interval_year_month_to_fixed_bytes(const arrow::PrimitiveArray<int32_t>& values);
/// Returns the statistics of decimal values written `width` bytes wide: bounds compared as signed
/// 128-bit numbers, stored in the fixed-length form.
FixedLenStatistics decimal128_statistics(const arrow::PrimitiveArray<arrow::i128>& values, PrimitiveType primitive_type,
                                         size_t width, const StatisticsOptions& options);

}  // namespace vexil::parquet
