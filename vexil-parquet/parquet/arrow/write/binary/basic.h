/// Plain values, statistics and pages of byte-string leaves: arrays with 64-bit offsets and
/// binary-view arrays.
#pragma once

#include <cstdint>
#include <vector>

#include "vexil-arrow/array/binary/binary.h"
#include "vexil-arrow/array/binview/binview.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/page/expand.h"

namespace vexil::parquet {

/// Appends the PLAIN values (4-byte little-endian length, then the bytes): the valid slots when
/// `is_optional` and the array has a validity, else every slot. A value of 2^32 bytes or more
/// cannot be framed: ComputeError "a value of {} bytes cannot be written to a Parquet page".
Status binary_plain_values(const arrow::BinaryArray<int64_t>& array, bool is_optional, std::vector<uint8_t>& out);
Status binview_plain_values(const arrow::BinaryViewArray& array, bool is_optional, std::vector<uint8_t>& out);

/// Returns the statistics record: the null count and the whole bytewise extremes under their
/// flags, never a distinct count.
format::Statistics binary_statistics(const arrow::BinaryArray<int64_t>& array, const StatisticsOptions& options);
format::Statistics binview_statistics(const arrow::BinaryViewArray& array, const StatisticsOptions& options);

/// Writes one data page: Plain, or DeltaLengthByteArray; any other
/// encoding fails with InvalidOperation "Datatype {} cannot be encoded by {} encoding".
Result<ExpandedDataPage> binary_data_page(const arrow::BinaryArray<int64_t>& array, const PageWriteOptions& options,
                                          PrimitiveType primitive_type, Encoding encoding);
Result<ExpandedDataPage> binview_data_page(const arrow::BinaryViewArray& array, const PageWriteOptions& options,
                                           PrimitiveType primitive_type, Encoding encoding);

}  // namespace vexil::parquet
