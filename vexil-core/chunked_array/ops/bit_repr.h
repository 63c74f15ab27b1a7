/// Bit-pattern reinterpretation of numeric columns: the same value buffers and validities seen as another
/// element type of the same width (signed or float as unsigned, and back). No value is read or copied.
#pragma once

#include <cstdint>
#include <type_traits>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/datatypes/arrow_convert.h"

namespace vexil {

/// Returns `column` with every chunk's values and validity shared under element type `To` (same width); name
/// kept, flags 0 (an order of the source says nothing about the order of the bits).
template <NumericTag To, NumericTag From>
  requires(sizeof(typename To::Native) == sizeof(typename From::Native))
ChunkedColumn<To> reinterpret_column(const ChunkedColumn<From>& column) {
  using F = typename From::Native;
  using N = typename To::Native;
  const arrow::ArrowDataType target = data_type_to_arrow(To::dtype());
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  column.for_each_chunk([&](const arrow::PrimitiveArray<F>& a) {
    const arrow::Buffer<F>& b = a.values();
    arrow::Buffer<N> same(b.storage(), reinterpret_cast<const N*>(b.data()), b.len());
    chunks.push_back(std::make_unique<arrow::PrimitiveArray<N>>(
        arrow::PrimitiveArray<N>::new_unchecked(target, std::move(same), a.optional_validity())));
  });
  return ChunkedColumn<To>::from_name_chunks_dtype(column.name_str(), std::move(chunks), To::dtype());
}

/// Int32 or Float32 as UInt32.
template <NumericTag From>
  requires(sizeof(typename From::Native) == 4)
UInt32Column reinterpret_as_u32(const ChunkedColumn<From>& column) {
  return reinterpret_column<UInt32Type>(column);
}
/// Int64 or Float64 as UInt64.
template <NumericTag From>
  requires(sizeof(typename From::Native) == 8)
UInt64Column reinterpret_as_u64(const ChunkedColumn<From>& column) {
  return reinterpret_column<UInt64Type>(column);
}
/// UInt32 bits as Float32 (per-group results computed on bits turned back into floats).
inline Float32Column reinterpret_as_f32(const UInt32Column& column) { return reinterpret_column<Float32Type>(column); }
/// UInt64 bits as Float64.
inline Float64Column reinterpret_as_f64(const UInt64Column& column) { return reinterpret_column<Float64Type>(column); }

}  // namespace vexil
