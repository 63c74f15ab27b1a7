/// The Series arithmetic of numeric columns (on the broadcasting element-wise driver) and their bit patterns.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "vexil-core/chunked_array/ops/arity.h"
#include "vexil-core/chunked_array/ops/bit_repr.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/downcast.h"

namespace vexil {

namespace detail {

inline std::string_view elementwise_word(ElementwiseOp op) {
  switch (op) {
    case ElementwiseOp::Add:
      return "add";
    case ElementwiseOp::Sub:
      return "sub";
    case ElementwiseOp::Mul:
      return "mul";
    case ElementwiseOp::Div:
      return "div";
    case ElementwiseOp::Rem:
      return "rem";
    case ElementwiseOp::BitAnd:
      return "bitand";
    case ElementwiseOp::BitOr:
      return "bitor";
    case ElementwiseOp::BitXor:
      break;
  }
  return "bitxor";
}

}  // namespace detail

/// Applies `Op` element-wise to `lhs` and the other Series (which must have the same DataType, else
/// InvalidOperation "{op} operation not supported for dtypes `{}` and `{}`") through the broadcasting driver:
/// chunk by chunk, a one-row side broadcast (a null one gives all null), other unequal lengths refused with
/// InvalidOperation. Integers wrap, divide by flooring, and a zero divisor gives null. The result is named
/// after `lhs`, without flags.
template <ElementwiseOp Op, NumericTag T>
Result<Series> numeric_series_arith(const ChunkedColumn<T>& lhs, const Series& rhs_series) {
  if (!datatype_eq(lhs.dtype(), rhs_series.dtype())) {
    return EngineError::invalid_operation("{} operation not supported for dtypes `{}` and `{}`",
                                          detail::elementwise_word(Op), lhs.dtype(), rhs_series.dtype());
  }
  VEXIL_ASSIGN_OR_RETURN(ChunkedColumn<T> out, binary_elementwise<Op>(lhs, downcast_series<T>(rhs_series)));
  return wrap_column_as_series(std::move(out));
}

/// Returns the values as unsigned integers of their width (Int8 and Int16 widened to 32 bits as a wrapping
/// cast does); the 32- and 64-bit types share their value buffers.
template <NumericTag T>
BitPattern numeric_bit_repr(const ChunkedColumn<T>& col) {
  using N = typename T::Native;
  if constexpr (std::is_same_v<N, uint32_t> || std::is_same_v<N, uint64_t>) {
    return col;
  } else if constexpr (sizeof(N) == 4 || sizeof(N) == 8) {
    using U = std::conditional_t<sizeof(N) == 4, uint32_t, uint64_t>;
    return reinterpret_column<NumericTagOf<U>>(col);
  } else if constexpr (sizeof(N) < 4) {
    ChunkVec chunks;
    col.for_each_chunk([&](const arrow::PrimitiveArray<N>& a) {
      arrow::Vec<uint32_t> out(a.len());
      for (size_t i = 0; i < a.len(); ++i) out[i] = uint32_t(int32_t(a.value_unchecked(i)));
      chunks.push_back(std::make_unique<arrow::PrimitiveArray<uint32_t>>(arrow::PrimitiveArray<uint32_t>::new_unchecked(
          data_type_to_arrow(DataType::uint32()), arrow::Buffer<uint32_t>(std::move(out)), a.optional_validity())));
    });
    return UInt32Column::from_chunks(col.name_str(), std::move(chunks));
  } else {
    return std::monostate{};
  }
}

}  // namespace vexil
