/// Statistics conversions of the native types.
#include "vexil-parquet/parquet/types/native.h"

namespace vexil::parquet {

// Converts numeric statistics between the thrift record and typed values, checking bound lengths
// on the way in and writing little-endian bytes on the way out.
template <NativeType T>
ParquetResult<PrimitiveStatistics<T>> primitive_statistics_from_thrift(
    const format::Statistics& stats, PrimitiveType primitive_type) {
  // The length must match exactly, whereas decode_native only requires enough bytes and would
  // ignore any extra ones. For int32_t, the bytes 01 00 00 00 decode to 1, while a five-byte bound
  // fails here.
  if (stats.max_value && stats.max_value->size() != sizeof(T)) {
    return ParquetFormatError::out_of_spec("The max_value of statistics MUST be plain encoded");
  }
  if (stats.min_value && stats.min_value->size() != sizeof(T)) {
    return ParquetFormatError::out_of_spec("The min_value of statistics MUST be plain encoded");
  }
  PrimitiveStatistics<T> out{
      std::move(primitive_type), stats.null_count, stats.distinct_count, {}, {}};
  if (stats.min_value) out.min_value = decode_native<T>(*stats.min_value);
  if (stats.max_value) out.max_value = decode_native<T>(*stats.max_value);
  return out;
}

template <NativeType T>
format::Statistics primitive_statistics_to_thrift(const PrimitiveStatistics<T>& stats) {
  format::Statistics out;
  out.null_count = stats.null_count;
  out.distinct_count = stats.distinct_count;
  if (stats.max_value) {
    // The bytes come back as a fixed-size array, while the record stores a vector, hence the copy.
    const auto b = native_to_le_bytes(*stats.max_value);
    out.max_value = std::vector<uint8_t>(b.begin(), b.end());
  }
  if (stats.min_value) {
    const auto b = native_to_le_bytes(*stats.min_value);
    out.min_value = std::vector<uint8_t>(b.begin(), b.end());
  }
  return out;
}

#define VEXIL_PARQUET_INSTANTIATE_NATIVE(T)                                           \
  template ParquetResult<PrimitiveStatistics<T>> primitive_statistics_from_thrift<T>( \
      const format::Statistics&, PrimitiveType);                                      \
  template format::Statistics primitive_statistics_to_thrift<T>(const PrimitiveStatistics<T>&);
// The header declares these instantiations extern, so other sources rely on the definitions
// emitted here. Both sides expand the same type list, which keeps them matched when a type is
// added.
VEXIL_PARQUET_NATIVE_TYPES(VEXIL_PARQUET_INSTANTIATE_NATIVE)
#undef VEXIL_PARQUET_INSTANTIATE_NATIVE

}  // namespace vexil::parquet
