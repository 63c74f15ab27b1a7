/// One data page of a flat leaf, by Arrow data type: the physical type, the conversion and the
/// value writer; and the fixed-length forms of decimals and intervals.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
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

/// The physical values of a decimal or interval leaf: decimals of precision up to 18 as 32- or
/// 64-bit integers, wider decimals and intervals as fixed-length bytes with the statistics of their
/// values (when the options ask for any).
struct WideLeaf {
  std::variant<arrow::PrimitiveArray<int32_t>, arrow::PrimitiveArray<int64_t>, arrow::FixedSizeBinaryArray> values;
  std::optional<FixedLenStatistics> statistics;
};

/// Converts a Decimal, Decimal256 or Interval leaf for the flat and the nested page writers; absent
/// for other types. Interval(MonthDayNano) and a Decimal wider than 16 bytes have no route.
std::optional<Result<WideLeaf>> wide_leaf_values(const arrow::Array& leaf, const PrimitiveType& type,
                                                 const PageWriteOptions& options);

/// Returns the last `width` bytes (at most 16) of each value's 16-byte big-endian form, as a
/// fixed-size binary array with the input's validity.
arrow::FixedSizeBinaryArray decimal_to_fixed_bytes(const arrow::PrimitiveArray<arrow::i128>& values, size_t width);
/// Returns each month count as 12 bytes: the months little-endian, then 8 zero bytes.
arrow::FixedSizeBinaryArray interval_year_month_to_fixed_bytes(const arrow::PrimitiveArray<int32_t>& values);
/// Returns each value as 12 bytes: 4 zero bytes (months), then days and milliseconds little-endian.
arrow::FixedSizeBinaryArray interval_day_time_to_fixed_bytes(const arrow::PrimitiveArray<arrow::days_ms>& values);
/// Returns the last `width` bytes (at most 16) of the 16-byte big-endian form of each value's low
/// 128 bits.
arrow::FixedSizeBinaryArray decimal256_low_to_fixed_bytes(const arrow::PrimitiveArray<arrow::i256>& values,
                                                          size_t width);
/// Returns each value's 32-byte big-endian two's-complement form.
arrow::FixedSizeBinaryArray decimal256_to_fixed_bytes(const arrow::PrimitiveArray<arrow::i256>& values);
/// Returns the statistics of decimal values written `width` bytes wide: bounds compared as signed
/// 128-bit numbers, stored in the fixed-length form.
FixedLenStatistics decimal128_statistics(const arrow::PrimitiveArray<arrow::i128>& values, PrimitiveType primitive_type,
                                         size_t width, const StatisticsOptions& options);
/// As `decimal128_statistics` for 256-bit values compared as signed 256-bit numbers: the bounds'
/// low 128 bits `width` bytes wide (narrow), or their whole 32-byte form.
FixedLenStatistics decimal256_statistics_narrow(const arrow::PrimitiveArray<arrow::i256>& values,
                                                PrimitiveType primitive_type, size_t width,
                                                const StatisticsOptions& options);
FixedLenStatistics decimal256_statistics(const arrow::PrimitiveArray<arrow::i256>& values,
                                         PrimitiveType primitive_type, const StatisticsOptions& options);

}  // namespace vexil::parquet
