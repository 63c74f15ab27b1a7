/// Gathers of a column's rows by a UInt32 index column or a slice of row positions, through the gather kernels,
/// with the index bounds check and the sortedness of the result.
#pragma once

#include <cstdint>
#include <span>

#include "vexil-arrow/buffer/storage.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-error/macros.h"
#include "vexil-error/result.h"

namespace vexil {

/// Checks that every non-null index is below `length`; OutOfBounds "gather indices are out of bounds"
/// otherwise (the chunks after the first failing one are not read). A length past the largest row index
/// accepts every index.
Status check_gather_bounds(const IdxColumn& indices, size_t length);

/// Gathers the rows of `chunks` (one column's chunks, at least one, all of one array kind) at `indices`:
/// one output chunk per index chunk (view kinds gather by the joined index chunks, so one chunk), a null index
/// giving a null row. `has_nulls` tells whether the column has nulls. A column of more than eight chunks is
/// joined into one first. Unchecked: every valid index must be below the column length.
ChunkVec take_chunks_unchecked(const ChunkVec& chunks, bool has_nulls, const IdxColumn& indices);

/// Gathers the rows of `chunks` at `positions` (all below the column length) into one chunk.
arrow::ArrayRef take_chunks_slice_unchecked(const ChunkVec& chunks, bool has_nulls,
                                            std::span<const uint32_t> positions);

/// Returns the order of a gather's result: unsorted unless both the source and the indices are flagged;
/// equal directions give Ascending, opposite ones Descending.
Sortedness take_sortedness(Sortedness source, Sortedness indices);

/// Returns a UInt32 array over `positions` without copying them: its storage borrows the caller's memory
/// (never exclusively held, so nothing writes into it) and is counted in `ledger` until its last holder drops
/// it. The caller keeps the memory alive and unchanged while the array or anything sharing its buffer lives.
arrow::PrimitiveArray<uint32_t> borrowed_index_array(std::span<const uint32_t> positions,
                                                     const arrow::BorrowLedger* ledger = nullptr);

/// Typed forms of the gathers: the result carries the column's name and DataType.
template <ColumnTag T>
ChunkedColumn<T> chunked_take_unchecked(const ChunkedColumn<T>& column, const IdxColumn& indices) {
  if (column.n_chunks() == 0) return ChunkedColumn<T>::full_null_like(column, indices.len());
  ChunkedColumn<T> out = ChunkedColumn<T>::from_name_chunks_dtype(
      column.name_str(), take_chunks_unchecked(column.chunks(), column.has_nulls(), indices), column.dtype());
  out.set_sorted_flag(take_sortedness(column.is_sorted_flag(), indices.is_sorted_flag()));
  return out;
}

template <ColumnTag T>
Result<ChunkedColumn<T>> chunked_take(const ChunkedColumn<T>& column, const IdxColumn& indices) {
  VEXIL_TRY(check_gather_bounds(indices, column.len()));
  return chunked_take_unchecked(column, indices);
}

/// Gathers by a slice of positions; the result carries no sortedness flag.
template <ColumnTag T>
ChunkedColumn<T> chunked_take_slice_unchecked(const ChunkedColumn<T>& column, std::span<const uint32_t> positions) {
  if (column.n_chunks() == 0) return ChunkedColumn<T>::full_null_like(column, positions.size());
  ChunkVec out;
  out.push_back(take_chunks_slice_unchecked(column.chunks(), column.has_nulls(), positions));
  return ChunkedColumn<T>::from_name_chunks_dtype(column.name_str(), std::move(out), column.dtype());
}

/// Returns the rows in reverse order in one chunk. Numeric columns flip their sortedness flag; the others
/// come back unflagged.
template <ColumnTag T>
ChunkedColumn<T> chunked_reverse(const ChunkedColumn<T>& column) {
  const Sortedness s = column.is_sorted_flag();
  const size_t n = column.len();
  arrow::Vec<uint32_t> positions = arrow::Vec<uint32_t>::with_capacity(n);
  for (size_t i = n; i > 0; --i) positions.push_back_unchecked(static_cast<uint32_t>(i - 1));
  ChunkedColumn<T> out = chunked_take_slice_unchecked(column, positions.span());
  if constexpr (NumericTag<T>) {
    if (s == Sortedness::Ascending) out.set_sorted_flag(Sortedness::Descending);
    if (s == Sortedness::Descending) out.set_sorted_flag(Sortedness::Ascending);
  }
  return out;
}

}  // namespace vexil
