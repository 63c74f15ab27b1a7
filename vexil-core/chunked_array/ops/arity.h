/// The chunk-wise kernel driver: runs one per-chunk body over a column's chunks, or over the aligned chunk pairs
/// (or triples) of several columns, and collects one output array per input in chunk order.
#pragma once

#include <concepts>
#include <cstddef>
#include <memory>
#include <span>
#include <type_traits>
#include <utility>

#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/ops/align.h"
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
/// before returning, also when the body panics. Unequal totals stop in the alignment.
template <ColumnTag Out, ColumnTag L, ColumnTag R, class F>
ChunkedColumn<Out> apply_aligned_pairs(const ChunkedColumn<L>& left, const ChunkedColumn<R>& right, NameStr name,
                                       DataType dtype, F&& body) {
  auto [l, r] = align_chunk_layouts(left, right);
  return ChunkedColumn<Out>::from_name_chunks_dtype(std::move(name), fold_chunk_pairs(*l, *r, std::forward<F>(body)),
                                                    std::move(dtype));
}

}  // namespace vexil
