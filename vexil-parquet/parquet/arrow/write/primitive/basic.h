/// Plain values and statistics of primitive arrays, and the pages of 32- and 64-bit integer and
/// float leaves. One template per native type T and physical type P.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "vexil-arrow/array/primitive/primitive.h"
#include "vexil-error/result.h"
#include "vexil-parquet/parquet/arrow/write/options.h"
#include "vexil-parquet/parquet/encoding/encoding.h"
#include "vexil-parquet/parquet/page/expand.h"
#include "vexil-parquet/parquet/types/native.h"

namespace vexil::parquet {

/// The physical value of a native value: narrow integers sign- or zero-extended, unsigned 32- and
/// 64-bit values reinterpreted, 128-bit decimals truncated to their low bits.
template <class P, class T>
P physical_value(T v) {
  if constexpr (std::is_same_v<T, arrow::i128>) {
    return P(std::make_unsigned_t<P>((unsigned __int128)v));
  } else if constexpr (std::is_integral_v<T> && std::is_integral_v<P>) {
    return P(v);
  } else {
    return v;
  }
}

/// The smallest and largest valid values of an integer array in its own order (signed or
/// unsigned); absent without a valid value.
template <arrow::NativeInteger T>
std::optional<std::pair<T, T>> integer_min_max(const arrow::PrimitiveArray<T>& array);

/// Appends the PLAIN bytes of the values as P: the valid slots only when `is_optional` and the
/// array has nulls (copied run by run), else every slot.
template <class T, class P>
void primitive_plain_values(const arrow::PrimitiveArray<T>& array, bool is_optional, std::vector<uint8_t>& out);

/// Appends the DELTA_BINARY_PACKED bytes of the integer values as P (one miniblock per block): the
/// valid slots only when `is_optional`, else every slot.
template <class T, class P>
void primitive_delta_values(const arrow::PrimitiveArray<T>& array, bool is_optional, std::vector<uint8_t>& out);

/// Returns the statistics of the values as P: the null count and the bounds under their flags,
/// bounds in the native order (floats skip NaN: none when every value is NaN; of equal values the
/// later wins), never a distinct count.
template <class T, class P>
PrimitiveStatistics<P> primitive_statistics(const arrow::PrimitiveArray<T>& array, PrimitiveType primitive_type,
                                            const StatisticsOptions& options);

/// Writes one data page of a primitive leaf as P: Plain values for every type; for integers also
/// DeltaBinaryPacked; any other encoding fails with ComputeError
/// "not yet implemented: Encoding integer as {}". Floats always write Plain.
template <class T, class P>
Result<ExpandedDataPage> primitive_data_page(const arrow::PrimitiveArray<T>& array, const PageWriteOptions& options,
                                             PrimitiveType primitive_type, Encoding encoding);

}  // namespace vexil::parquet
