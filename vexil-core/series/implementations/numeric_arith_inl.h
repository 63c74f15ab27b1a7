/// Element-wise arithmetic of numeric columns (wrapping integers, flooring division that never traps) and
/// their bit patterns.
#pragma once

#include <cmath>
#include <limits>
#include <type_traits>

#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-core/chunked_array/ops/bit_repr.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-core/series/downcast.h"

namespace vexil {

enum class ArithOp : uint8_t { Add, Sub, Mul, Div, Rem };

namespace detail {

inline std::string_view arith_word(ArithOp op) {
  switch (op) {
    case ArithOp::Add:
      return "add";
    case ArithOp::Sub:
      return "sub";
    case ArithOp::Mul:
      return "mul";
    case ArithOp::Div:
      return "div";
    case ArithOp::Rem:
      break;
  }
  return "rem";
}

// Computes `a op b` into `out`; false means the row is null (an integer divisor of 0). Integer overflow wraps
// (done in the unsigned type, so it is defined), MIN / -1 gives MIN, and division floors.
template <class N>
inline bool arith_value(ArithOp op, N a, N b, N& out) {
  if constexpr (std::is_floating_point_v<N>) {
    switch (op) {
      case ArithOp::Add:
        out = a + b;
        return true;
      case ArithOp::Sub:
        out = a - b;
        return true;
      case ArithOp::Mul:
        out = a * b;
        return true;
      case ArithOp::Div:
        out = a / b;
        return true;
      case ArithOp::Rem:
        out = a - b * std::floor(a / b);
        return true;
    }
    return true;
  } else {
    using U = std::make_unsigned_t<N>;
    // Promotion of narrow types to int would make the unsigned product signed again: widen explicitly.
    using W = std::conditional_t<(sizeof(N) < sizeof(unsigned)), unsigned, U>;
    switch (op) {
      case ArithOp::Add:
        out = N(U(W(U(a)) + W(U(b))));
        return true;
      case ArithOp::Sub:
        out = N(U(W(U(a)) - W(U(b))));
        return true;
      case ArithOp::Mul:
        out = N(U(W(U(a)) * W(U(b))));
        return true;
      case ArithOp::Div:
      case ArithOp::Rem:
        break;
    }
    if (b == 0) return false;
    if constexpr (std::is_signed_v<N>) {
      if (b == N(-1)) {
        out = op == ArithOp::Div ? N(U(0) - U(a)) : N(0);
        return true;
      }
      N q = N(a / b);
      N r = N(a % b);
      if (r != 0 && ((r < 0) != (b < 0))) {
        q = N(q - 1);
        r = N(r + b);
      }
      out = op == ArithOp::Div ? q : r;
    } else {
      out = op == ArithOp::Div ? N(a / b) : N(a % b);
    }
    return true;
  }
}

}  // namespace detail

/// Applies `op` element-wise to `lhs` and the other Series (which must have the same DataType, else
/// InvalidOperation "{op} operation not supported for dtypes `{}` and `{}`"). Equal lengths go row by row; a
/// one-row side is broadcast (a null one gives all null). The result is named after `lhs`, without flags.
template <NumericTag T>
Result<Series> numeric_arith(const ChunkedColumn<T>& lhs, const Series& rhs_series, ArithOp op) {
  using N = typename T::Native;
  if (!datatype_eq(lhs.dtype(), rhs_series.dtype())) {
    return EngineError::invalid_operation("{} operation not supported for dtypes `{}` and `{}`",
                                          detail::arith_word(op), lhs.dtype(), rhs_series.dtype());
  }
  const ChunkedColumn<T>& rhs = downcast_series<T>(rhs_series);
  const size_t ln = lhs.len(), rn = rhs.len();
  size_t n = ln;
  if (ln != rn) {
    if (rn == 1) {
      n = ln;
    } else if (ln == 1) {
      n = rn;
    } else {
      panic("Cannot apply operation on arrays of different lengths");
    }
  }
  const ChunkedColumn<T> l = lhs.rechunk();
  const ChunkedColumn<T> r = rhs.rechunk();
  arrow::Vec<N> values(n);
  arrow::EditableBitmap validity = arrow::EditableBitmap::with_capacity(n);
  if (n > 0) {
    const auto& la = l.chunk(0);
    const auto& ra = r.chunk(0);
    const bool lb = ln == 1 && n != 1, rb = rn == 1 && n != 1;
    for (size_t i = 0; i < n; ++i) {
      const size_t li = lb ? 0 : i, ri = rb ? 0 : i;
      N out{};
      bool valid = !la.is_null_no_check(li) && !ra.is_null_no_check(ri) &&
                   detail::arith_value<N>(op, la.value_unchecked(li), ra.value_unchecked(ri), out);
      values[i] = valid ? out : N{};
      validity.push(valid);
    }
  }
  auto array = arrow::PrimitiveArray<N>::new_unchecked(data_type_to_arrow(T::dtype()),
                                                       arrow::Buffer<N>(std::move(values)),
                                                       std::move(validity).into_validity());
  return wrap_column_as_series(ChunkedColumn<T>::from_array(lhs.name_str(), std::move(array)));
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
