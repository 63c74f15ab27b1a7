/// The chunk-wise kernel driver: runs one per-chunk body over a column's chunks, or over the aligned chunk pairs
/// (or triples) of several columns, and collects one output array per input in chunk order; on it, the
/// broadcasting element-wise driver of numeric columns and the aligned-pair driver.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>

#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/bitmap/builder.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-compute/arity/arithmetic.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/align.h"
#include "vexil-core/datatypes/arrow_convert.h"
#include "vexil-error/error.h"
#include "vexil-error/macros.h"
#include "vexil-error/panic.h"

namespace vexil {

namespace detail {

// Moves a body's result into a chunk box: an already boxed ArrayRef is taken as it is, a concrete array is
// moved into a heap block of its own.
template <class A>
arrow::ArrayRef box_chunk_result(A&& result) {
  if constexpr (std::is_convertible_v<A&&, arrow::ArrayRef>) {
    return arrow::ArrayRef(std::forward<A>(result));
  } else {
    using Concrete = std::remove_cvref_t<A>;
    static_assert(std::derived_from<Concrete, arrow::Array>, "a chunk body must return an array");
    return std::make_unique<Concrete>(std::forward<A>(result));
  }
}

}  // namespace detail

// ---- Collect: the chunk fold, pair fold and triple fold ----------------------------------------------

/// Runs `body(const ArrayT&)` on every chunk of `chunks` in order and returns the results, boxed, one per
/// chunk (empty chunks included). The list is sized exactly once. Every chunk must be an `ArrayT`. A body
/// that panics unwinds through here; the results built so far are released with the partial list.
template <class ArrayT, class F>
ChunkVec fold_chunks(std::span<const arrow::ArrayRef> chunks, F&& body) {
  ChunkVec out;
  out.reserve(chunks.size());
  for (const auto& chunk : chunks) {
    out.push_back(detail::box_chunk_result(body(static_cast<const ArrayT&>(*chunk))));
  }
  return out;
}

/// Runs `body(const T::Array&)` on every chunk of `column` (the chunk fold; captured operands ride in the body).
template <ColumnTag T, class F>
ChunkVec fold_chunks(const ChunkedColumn<T>& column, F&& body) {
  return fold_chunks<typename T::Array>(std::span<const arrow::ArrayRef>(column.chunks()), std::forward<F>(body));
}

/// Runs `body(const L::Array&, const R::Array&)` on the chunk pairs (left k, right k), k below the smaller of
/// the two chunk counts. The caller has aligned the layouts (`align_chunk_layouts`); the body checks lengths.
template <ColumnTag L, ColumnTag R, class F>
ChunkVec fold_chunk_pairs(const ChunkedColumn<L>& left, const ChunkedColumn<R>& right, F&& body) {
  const size_t n = std::min(left.n_chunks(), right.n_chunks());
  ChunkVec out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) out.push_back(detail::box_chunk_result(body(left.chunk(k), right.chunk(k))));
  return out;
}

/// Runs `body(const A::Array&, const B::Array&, const C::Array&)` on aligned chunk triples (a mask and two
/// value columns, say), k below the smallest of the three chunk counts.
template <ColumnTag A, ColumnTag B, ColumnTag C, class F>
ChunkVec fold_chunk_triples(const ChunkedColumn<A>& a, const ChunkedColumn<B>& b, const ChunkedColumn<C>& c,
                            F&& body) {
  const size_t n = std::min({a.n_chunks(), b.n_chunks(), c.n_chunks()});
  ChunkVec out;
  out.reserve(n);
  for (size_t k = 0; k < n; ++k) {
    out.push_back(detail::box_chunk_result(body(a.chunk(k), b.chunk(k), c.chunk(k))));
  }
  return out;
}

// ---- Collect and wrap ---------------------------------------------------------------------------------

/// Maps every chunk of `column` through `body` into a column of tag `Out` named after `column`, of `dtype`
/// (flags clear). The output has the input's chunk boundaries.
template <ColumnTag Out, ColumnTag T, class F>
ChunkedColumn<Out> apply_chunkwise(const ChunkedColumn<T>& column, DataType dtype, F&& body) {
  return ChunkedColumn<Out>::from_name_chunks_dtype(column.name_str(), fold_chunks(column, std::forward<F>(body)),
                                                    std::move(dtype));
}

/// As `apply_chunkwise`, with Out's own DataType.
template <ColumnTag Out, ColumnTag T, class F>
ChunkedColumn<Out> apply_chunkwise(const ChunkedColumn<T>& column, F&& body) {
  return apply_chunkwise<Out>(column, Out::dtype(), std::forward<F>(body));
}

/// Aligns the chunk layouts of two equal-length columns, then maps every aligned pair through `body` into a
/// column of tag `Out` named `name`, of `dtype` (flags clear). Temporary re-chunked copies are released
/// before returning, also when the body panics. Unequal totals stop in the alignment (callers compare the
/// lengths first: `check_aligned_lengths`).
template <ColumnTag Out, ColumnTag L, ColumnTag R, class F>
ChunkedColumn<Out> apply_aligned_pairs(const ChunkedColumn<L>& left, const ChunkedColumn<R>& right, NameStr name,
                                       DataType dtype, F&& body) {
  auto [l, r] = align_chunk_layouts(left, right);
  return ChunkedColumn<Out>::from_name_chunks_dtype(std::move(name), fold_chunk_pairs(*l, *r, std::forward<F>(body)),
                                                    std::move(dtype));
}

// ---- Element-wise drivers ----------------------------------------------------------------------------

/// The refusal of two operands whose lengths differ while neither is 1.
inline constexpr std::string_view kDifferentLengthsText = "Cannot apply operation on arrays of different lengths";

/// Returns InvalidOperation "Cannot apply operation on arrays of different lengths" unless the lengths are
/// equal or one of them is 1 (a broadcast operand).
inline Status check_broadcast_lengths(size_t left, size_t right) {
  if (left != right && left != 1 && right != 1) return EngineError::invalid_operation("{}", kDifferentLengthsText);
  return {};
}
/// Returns the same InvalidOperation unless the lengths are equal.
inline Status check_aligned_lengths(size_t left, size_t right) {
  if (left != right) return EngineError::invalid_operation("{}", kDifferentLengthsText);
  return {};
}

/// The aligned-pair driver: `check_aligned_lengths`, then `apply_aligned_pairs` named after the left column,
/// with `dtype`, flags clear. The kernels write new buffers (the chunks stay shared with the inputs).
template <ColumnTag Out, ColumnTag L, ColumnTag R, class F>
Result<ChunkedColumn<Out>> aligned_pair_driver(const ChunkedColumn<L>& left, const ChunkedColumn<R>& right,
                                               DataType dtype, F&& body) {
  VEXIL_TRY(check_aligned_lengths(left.len(), right.len()));
  return apply_aligned_pairs<Out>(left, right, left.name_str(), std::move(dtype), std::forward<F>(body));
}

/// The operations of `binary_elementwise`: arithmetic on the eight numeric element types, bitwise on the six
/// integer ones.
enum class ElementwiseOp : uint8_t { Add, Sub, Mul, Div, Rem, BitAnd, BitOr, BitXor };

namespace detail {

// The three kernels of one operation: both chunks, a present right value, a present left value. Each takes
// its chunks by value (the driver passes clones, so shared buffers are never written).
template <ElementwiseOp Op, class N>
struct ElementwiseKernels;

#define VEXIL_ELEMENTWISE_KERNELS(OP, PAIR, RIGHT, LEFT)                                                        \
  template <class N>                                                                                          \
  struct ElementwiseKernels<ElementwiseOp::OP, N> {                                                           \
    static arrow::PrimitiveArray<N> pair(arrow::PrimitiveArray<N> a, arrow::PrimitiveArray<N> b) {            \
      return compute::PAIR(std::move(a), std::move(b));                                                       \
    }                                                                                                         \
    static arrow::PrimitiveArray<N> right(arrow::PrimitiveArray<N> a, N v) { return compute::RIGHT(std::move(a), v); } \
    static arrow::PrimitiveArray<N> left(N v, arrow::PrimitiveArray<N> b) { return LEFT; }                    \
  };
VEXIL_ELEMENTWISE_KERNELS(Add, add_arrays, add_scalar, compute::add_scalar(std::move(b), v))
VEXIL_ELEMENTWISE_KERNELS(Sub, subtract_arrays, sub_scalar, compute::sub_scalar_lhs(v, std::move(b)))
VEXIL_ELEMENTWISE_KERNELS(Mul, mul_arrays, mul_scalar, compute::mul_scalar(std::move(b), v))
VEXIL_ELEMENTWISE_KERNELS(Div, div_arrays, div_scalar, compute::div_scalar_lhs(v, std::move(b)))
VEXIL_ELEMENTWISE_KERNELS(Rem, mod_arrays, mod_scalar, compute::mod_scalar_lhs(v, std::move(b)))
VEXIL_ELEMENTWISE_KERNELS(BitAnd, bitand_arrays, bitand_scalar, compute::bitand_scalar(std::move(b), v))
VEXIL_ELEMENTWISE_KERNELS(BitOr, bitor_arrays, bitor_scalar, compute::bitor_scalar(std::move(b), v))
VEXIL_ELEMENTWISE_KERNELS(BitXor, bitxor_arrays, bitxor_scalar, compute::bitxor_scalar(std::move(b), v))
#undef VEXIL_ELEMENTWISE_KERNELS

// A short-cut that hands a chunk back untouched keeps its Arrow type (a logical type over the element type,
// say); the result column holds the element type's own.
template <class N>
arrow::PrimitiveArray<N> with_own_dtype(arrow::PrimitiveArray<N> a) {
  if (a.dtype() == arrow::default_arrow_dtype<N>()) return a;
  auto [dtype, values, validity] = std::move(a).into_parts();
  return arrow::PrimitiveArray<N>::with_default_dtype(std::move(values), std::move(validity));
}

}  // namespace detail

namespace detail {

// One all-null chunk of `dtype` and length n.
template <ColumnTag Out>
arrow::ArrayRef null_chunk(const DataType& dtype, size_t n) {
  using A = typename Out::Array;
  if constexpr (std::is_same_v<A, arrow::BooleanArray>) {
    Result<A> a = A::try_new_null(data_type_to_arrow(dtype), n);
    if (!a) panic(a.error().display());
    return std::make_unique<A>(std::move(*a));
  } else {
    return std::make_unique<A>(A::new_null(data_type_to_arrow(dtype), n));
  }
}

}  // namespace detail

/// The broadcasting element-wise driver of two columns, for any kernel shape. Equal lengths pair
/// the aligned chunks through `pair(const L::Array&, const R::Array&)`; a right column of length 1
/// is its one value applied to every chunk of the left through `right_one(const L::Array&,
/// R::Value)`, a left column of length 1 likewise through `left_one(L::Value, const R::Array&)`,
/// empty chunks included; a null broadcast value gives one all-null chunk of the other side's
/// length. Any other pair of lengths is InvalidOperation "Cannot apply operation on arrays of
/// different lengths", before any work. The result is named `name`, of `dtype`, no flags; the
/// inputs are only read.
template <ColumnTag Out, ColumnTag L, ColumnTag R, class Pair, class RightOne, class LeftOne>
Result<ChunkedColumn<Out>> elementwise_broadcast_apply(const ChunkedColumn<L>& left,
                                                       const ChunkedColumn<R>& right, NameStr name,
                                                       DataType dtype, Pair&& pair,
                                                       RightOne&& right_one, LeftOne&& left_one) {
  const size_t ln = left.len(), rn = right.len();
  VEXIL_TRY(check_broadcast_lengths(ln, rn));
  if (ln == rn)
    return apply_aligned_pairs<Out>(left, right, std::move(name), std::move(dtype), pair);
  ChunkVec chunks;
  if (rn == 1) {
    if (const std::optional<typename R::Value> v = right.get(0)) {
      chunks = fold_chunks(left, [&](const typename L::Array& a) { return right_one(a, *v); });
    } else {
      chunks.push_back(detail::null_chunk<Out>(dtype, ln));
    }
  } else if (const std::optional<typename L::Value> v = left.get(0)) {
    chunks = fold_chunks(right, [&](const typename R::Array& b) { return left_one(*v, b); });
  } else {
    chunks.push_back(detail::null_chunk<Out>(dtype, rn));
  }
  return ChunkedColumn<Out>::from_name_chunks_dtype(std::move(name), std::move(chunks),
                                                    std::move(dtype));
}

/// The broadcasting element-wise driver of numeric columns: `elementwise_broadcast_apply` with the
/// arithmetic and bitwise kernels of one element type, named after the left column, with T's own
/// DataType (a Duration over Int64 gives Int64).
template <ElementwiseOp Op, NumericTag T>
Result<ChunkedColumn<T>> binary_elementwise(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right) {
  using N = typename T::Native;
  using A = arrow::PrimitiveArray<N>;
  using K = detail::ElementwiseKernels<Op, N>;
  return elementwise_broadcast_apply<T>(
      left, right, left.name_str(), T::dtype(),
      [](const A& a, const A& b) { return detail::with_own_dtype(K::pair(a, b)); },
      [](const A& a, N v) { return detail::with_own_dtype(K::right(a, v)); },
      [](N v, const A& b) { return detail::with_own_dtype(K::left(v, b)); });
}

/// One aligned chunk pair mapped through `f(a value, b value)` over every row (values under nulls
/// too, hidden by the AND of both validities; a lone validity is shared). A bool result packs a
/// BooleanArray, any other a PrimitiveArray of that type. Unequal lengths are a broken invariant
/// (panic).
template <class LA, class RA, class F>
auto zip_values_chunk(const LA& a, const RA& b, F&& f) {
  arrow::assert_equal_lengths(a.len(), b.len());
  const size_t n = a.len();
  std::optional<arrow::Bitmap> validity =
      arrow::validity_and(a.optional_validity(), b.optional_validity());
  using V =
      std::invoke_result_t<F&, decltype(a.value_unchecked(0)), decltype(b.value_unchecked(0))>;
  if constexpr (std::is_same_v<V, bool>) {
    arrow::BitmapBuilder bits = arrow::BitmapBuilder::with_capacity(n);
    for (size_t i = 0; i < n; ++i)
      bits.push_unchecked(f(a.value_unchecked(i), b.value_unchecked(i)));
    return arrow::BooleanArray::new_unchecked(arrow::ArrowDataType::boolean(),
                                              std::move(bits).freeze(), std::move(validity));
  } else {
    arrow::Vec<V> out = arrow::Vec<V>::with_capacity(n);
    V* dst = out.data();
    for (size_t i = 0; i < n; ++i) dst[i] = f(a.value_unchecked(i), b.value_unchecked(i));
    out.set_len(n);
    return arrow::PrimitiveArray<V>::with_default_dtype(arrow::Buffer<V>(std::move(out)),
                                                        std::move(validity));
  }
}

/// Two equal-length columns combined row by row through `f` of two present values
/// (`zip_values_chunk` on the aligned chunk pairs): InvalidOperation "Cannot apply operation on
/// arrays of different lengths" otherwise. Named after the left column, of `dtype`, no flags.
template <ColumnTag Out, ColumnTag L, ColumnTag R, class F>
Result<ChunkedColumn<Out>> chunked_zip_values(const ChunkedColumn<L>& left,
                                              const ChunkedColumn<R>& right, DataType dtype,
                                              F&& f) {
  return aligned_pair_driver<Out>(left, right, std::move(dtype),
                                  [&](const typename L::Array& a, const typename R::Array& b) {
                                    return zip_values_chunk(a, b, f);
                                  });
}

/// The integer bitwise operators of typed columns: `binary_elementwise` of BitAnd, BitOr, BitXor.
template <IntegerTag T>
Result<ChunkedColumn<T>> chunked_bitand(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right) {
  return binary_elementwise<ElementwiseOp::BitAnd>(left, right);
}
template <IntegerTag T>
Result<ChunkedColumn<T>> chunked_bitor(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right) {
  return binary_elementwise<ElementwiseOp::BitOr>(left, right);
}
template <IntegerTag T>
Result<ChunkedColumn<T>> chunked_bitxor(const ChunkedColumn<T>& left, const ChunkedColumn<T>& right) {
  return binary_elementwise<ElementwiseOp::BitXor>(left, right);
}

/// The operations of `scale_chunks_by_scalar`.
enum class ScaleOp : uint8_t { Mul, Add, Sub, Div, TruncDiv };

/// Replaces every chunk of a numeric column (each a PrimitiveArray of T's native type) by the chunk
/// combined with `value` on the right: multiplied (wrapping; 1 hands the chunk back, 0 fills zeros,
/// a power of two shifts, a float -1 flips the sign bits), added or subtracted (wrapping) or divided (floor
/// division for signed integers, or truncating with TruncDiv; an integer 0 makes every row null,
/// IEEE for floats). The list is consumed and reused in order; each chunk is taken out of its
/// handle first, so values that nobody else holds are rewritten in place. The results have T's own
/// Arrow type; the caller rebuilds the column around them.
template <ScaleOp Op, NumericTag T>
ChunkVec scale_chunks_by_scalar(ChunkVec chunks, typename T::Native value) {
  using A = arrow::PrimitiveArray<typename T::Native>;
  for (arrow::ArrayRef& chunk : chunks) {
    A array = std::move(static_cast<A&>(*chunk));
    chunk.reset();
    A out = [&] {
      if constexpr (Op == ScaleOp::Mul) {
        return compute::mul_scalar(std::move(array), value);
      } else if constexpr (Op == ScaleOp::Add) {
        return compute::add_scalar(std::move(array), value);
      } else if constexpr (Op == ScaleOp::Sub) {
        return compute::sub_scalar(std::move(array), value);
      } else if constexpr (Op == ScaleOp::TruncDiv && std::is_integral_v<typename T::Native>) {
        return compute::trunc_div_scalar(std::move(array), value);
      } else {
        return compute::div_scalar(std::move(array), value);
      }
    }();
    chunk = std::make_unique<A>(detail::with_own_dtype(std::move(out)));
  }
  return chunks;
}

/// Returns the column combined with one value (`scale_chunks_by_scalar` of Op over chunks sharing
/// the input's buffers, which stay unchanged). One result chunk per input chunk, named after the
/// input, T's own DataType, no flags.
template <ScaleOp Op, NumericTag T>
ChunkedColumn<T> column_scaled_by_scalar(const ChunkedColumn<T>& column, typename T::Native value) {
  ChunkVec chunks;
  chunks.reserve(column.n_chunks());
  for (const auto& chunk : column.chunks()) chunks.push_back(chunk->boxed_clone());
  return ChunkedColumn<T>::from_name_chunks_dtype(
      column.name_str(), scale_chunks_by_scalar<Op, T>(std::move(chunks), value), T::dtype());
}

/// Returns the column divided by one value: floor division for signed integers, an integer 0 makes
/// every row null, IEEE for floats (`column_scaled_by_scalar` of Div).
template <NumericTag T>
ChunkedColumn<T> column_div_scalar(const ChunkedColumn<T>& column, typename T::Native divisor) {
  return column_scaled_by_scalar<ScaleOp::Div>(column, divisor);
}

/// As `column_div_scalar` with the quotient of integers truncated toward zero (floats divide as
/// IEEE).
template <NumericTag T>
ChunkedColumn<T> column_trunc_div_scalar(const ChunkedColumn<T>& column,
                                         typename T::Native divisor) {
  return column_scaled_by_scalar<ScaleOp::TruncDiv>(column, divisor);
}

/// Returns the column multiplied by one value (wrapping for integers), as `column_div_scalar`.
template <NumericTag T>
ChunkedColumn<T> column_mul_scalar(const ChunkedColumn<T>& column, typename T::Native factor) {
  return column_scaled_by_scalar<ScaleOp::Mul>(column, factor);
}

}  // namespace vexil
