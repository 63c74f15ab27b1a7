/// The fixed-width native types of Parquet columns, their little-endian byte forms, and the
/// statistics of numeric columns in typed form and as the footer's Statistics record.
#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "vexil-error/panic.h"
#include "vexil-parquet-format/parquet_format/column_chunk.h"
#include "vexil-parquet/parquet/error.h"
#include "vexil-parquet/parquet/schema/types.h"

namespace vexil::parquet {

/// An INT96 value: three 32-bit words, the first from the lowest bytes.
using Int96 = std::array<uint32_t, 3>;

/// The native types of the Parquet layer: INT32, INT64, INT96, FLOAT and DOUBLE values.
template <class T>
concept NativeType = std::same_as<T, int32_t> || std::same_as<T, int64_t> ||
    std::same_as<T, Int96> || std::same_as<T, float> || std::same_as<T, double>;

/// Returns the value whose little-endian byte form is the first size-of-T bytes of `chunk`; a
/// shorter chunk is a caller error (a panic). Callers check the length first.
template <NativeType T>
T decode_native(std::span<const uint8_t> chunk) {
  VEXIL_ASSERT(chunk.size() >= sizeof(T),
               "assertion failed: chunk.len() >= size_of::<<T as NativeType>::Bytes>()");
  static_assert(std::endian::native == std::endian::little);
  T v;
  std::memcpy(&v, chunk.data(), sizeof(T));
  return v;
}

/// Returns the little-endian byte form of `v`.
template <NativeType T>
std::array<uint8_t, sizeof(T)> native_to_le_bytes(const T& v) {
  std::array<uint8_t, sizeof(T)> out;
  std::memcpy(out.data(), &v, sizeof(T));
  return out;
}

/// Typed statistics of a numeric column chunk or page. Counts are kept as read (not checked).
template <NativeType T>
struct PrimitiveStatistics {
  PrimitiveType primitive_type;
  std::optional<int64_t> null_count;
  std::optional<int64_t> distinct_count;
  std::optional<T> min_value;
  std::optional<T> max_value;
};

/// Reads the typed statistics of a record: `max_value` and `min_value` must be exactly size-of-T
/// bytes (OutOfSpec "The max_value of statistics MUST be plain encoded", the maximum checked
/// first). The deprecated `max`/`min` fields and the exactness flags are not read.
template <NativeType T>
ParquetResult<PrimitiveStatistics<T>> primitive_statistics_from_thrift(
    const format::Statistics& stats, PrimitiveType primitive_type);

/// Returns the record of typed statistics: counts as they are, plain-encoded bounds in
/// `max_value`/`min_value`; the deprecated fields and the exactness flags absent.
template <NativeType T>
format::Statistics primitive_statistics_to_thrift(const PrimitiveStatistics<T>& stats);

#define VEXIL_PARQUET_NATIVE_TYPES(X) X(int32_t) X(int64_t) X(Int96) X(float) X(double)
#define VEXIL_PARQUET_DECLARE_NATIVE(T)                                                      \
  extern template ParquetResult<PrimitiveStatistics<T>> primitive_statistics_from_thrift<T>( \
      const format::Statistics&, PrimitiveType);                                             \
  extern template format::Statistics primitive_statistics_to_thrift<T>(                      \
      const PrimitiveStatistics<T>&);
VEXIL_PARQUET_NATIVE_TYPES(VEXIL_PARQUET_DECLARE_NATIVE)
#undef VEXIL_PARQUET_DECLARE_NATIVE

}  // namespace vexil::parquet
