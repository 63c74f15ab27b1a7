/// Row iteration over List columns: per-chunk row readers, the row walk that reuses one container Series, the
/// walk that makes a Series per row, and the parallel walk over the WorkerPool.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "vexil-arrow/bitmap/utils.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/chunked_array/iterator.h"
#include "vexil-core/chunked_array/list/list.h"
#include "vexil-core/series/series.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

/// Reads the rows of one LargeListArray in order: each row is a narrowed copy of the child (buffers shared) or
/// null. The validity is read a 64-bit word at a time and only when the array has an unset bit. Borrows the
/// array. After the end it keeps answering the end.
class ListRowIter {
 public:
  explicit ListRowIter(const arrow::LargeListArray& array);

  /// Returns the next row, a null row or the end.
  RowStep<arrow::ArrayRef> next();
  /// Returns the rows not yet read.
  size_t remaining() const { return end_ - pos_; }

 private:
  const arrow::LargeListArray* array_;
  size_t pos_ = 0;
  size_t end_ = 0;
  // Engaged only for an array with nulls.
  std::optional<arrow::BitValueIter> validity_;
};

/// The one-chunk Series that row walks hand their rows out in: `put` swaps a row's array into its chunk slot
/// when nobody else holds the container, and otherwise makes a fresh container, so a Series a consumer kept
/// never changes. Each put leaves flags 0 and the row's length. Not thread-safe.
class RowContainer {
 public:
  RowContainer(NameStr name, DataType dtype) : name_(std::move(name)), dtype_(std::move(dtype)) {}
  /// Returns the container holding `row`.
  const Series& put(arrow::ArrayRef row);

 private:
  NameStr name_;
  DataType dtype_;
  // Made at the first row.
  std::optional<Series> series_;
  arrow::ArrayRef* slot_ = nullptr;
};

/// Walks the rows of a List column, chunk after chunk, handing each present row out in one container Series
/// (one chunk, the inner DataType, the given name) whose chunk is swapped for every row. A consumer that lets
/// the container go before the next step costs no Series per row; one that keeps a copy of it gets a fresh
/// container for the next present row, so what it kept never changes. Each row of the container has flags 0.
/// The column must outlive the iterator (rows share its buffers). Not thread-safe.
class AmortizedRowIter {
 public:
  AmortizedRowIter(const ChunkedColumn<ListType>& column, NameStr name = NameStr());

  /// Returns the end, a null row, or a present row as the container (valid until the next step).
  RowStep<const Series*> next();
  /// Returns the column's length (the exact number of rows of the walk).
  size_t len() const { return length_; }

  /// Calls `f(row)` for every row in order, `row` null for a null row.
  template <class F>
  void for_each(F&& f) {
    for (RowStep<const Series*> s = next(); !s.is_end(); s = next()) f(s.value);
  }

 private:
  const ChunkedColumn<ListType>* column_;
  size_t length_;
  size_t next_chunk_ = 0;
  std::optional<ListRowIter> rows_;
  RowContainer container_;
};

/// Hands out one literal value (an array of any length) as the value of each of `n` groups, always in the same
/// container. Not thread-safe.
class LiteralGroupIter {
 public:
  LiteralGroupIter(arrow::ArrayRef array, size_t n, const DataType& dtype, NameStr name);
  /// Returns the literal's Series for the next group, or null after the last group.
  const Series* next();
  size_t len() const { return n_; }

 private:
  Series series_;
  size_t n_;
  size_t offset_ = 0;
};

/// Hands out row i of `chunks` (one aggregated value per group, in group order) as a one-row Series for group i,
/// for `n` groups, in a container reused as by `RowContainer`. Panics without chunks. The chunks are copied
/// (buffers shared). Not thread-safe.
class FlatGroupIter {
 public:
  FlatGroupIter(const ChunkVec& chunks, size_t n, const DataType& dtype, NameStr name);
  /// Returns the next group's value, or null after the last group or the last row.
  const Series* next();
  size_t len() const { return n_; }

 private:
  // The chunks still to come, the next one last.
  ChunkVec stack_;
  arrow::ArrayRef current_;
  RowContainer container_;
  size_t n_;
  size_t offset_ = 0;
  size_t in_chunk_ = 0;
};

/// Returns the amortized walk of `column` with the empty name.
inline AmortizedRowIter list_column_amortized_iter(const ChunkedColumn<ListType>& column, NameStr name = NameStr()) {
  return AmortizedRowIter(column, std::move(name));
}

/// Walks the rows of a List column making a new Series named "" of the inner type per present row (sharing the
/// column's buffers). A column without nulls is read without looking at validity. Not thread-safe.
class ListValuesIter {
 public:
  explicit ListValuesIter(const ChunkedColumn<ListType>& column);

  /// Returns the end, a null row, or the next row's Series.
  RowStep<std::optional<Series>> next();
  size_t len() const { return length_; }

 private:
  const ChunkedColumn<ListType>* column_;
  DataType inner_;
  size_t length_;
  bool plain_;
  size_t next_chunk_ = 0;
  std::optional<ListRowIter> rows_;
};

inline ListValuesIter list_values_iter(const ChunkedColumn<ListType>& column) { return ListValuesIter(column); }

/// Returns row `row` (a container of the amortized walk) as a Series of its own: same name, type and values
/// buffers, another container.
Series shared_row_series_detach(const Series& row);

/// Returns row `i` of `chunk` as a Series named "" of `inner`, or none for a null row.
std::optional<Series> list_chunk_row_series(const arrow::LargeListArray& chunk, size_t i, const DataType& inner);

/// Calls `f(row, index)` for every row of `column` on the WorkerPool, `row` an optional Series named "" of the
/// inner type (none for a null row) and `index` its row in the column; chunks and the rows of each chunk are
/// split among the workers. When `stop` is given and becomes true, no further chunk or row piece starts. `f`
/// runs concurrently and must only write state of its own row.
template <class F>
void list_column_par_rows(const ChunkedColumn<ListType>& column, F&& f, const std::atomic<bool>* stop = nullptr) {
  const size_t n_chunks = column.n_chunks();
  if (n_chunks == 0) return;
  const DataType& inner = list_inner_dtype(column);
  std::vector<size_t> starts(n_chunks);
  size_t at = 0;
  for (size_t c = 0; c < n_chunks; ++c) {
    starts[c] = at;
    at += column.chunk(c).len();
  }
  auto stopped = [&] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  WorkerPool& pool = worker_pool();
  pool.parallel_for(0, n_chunks, [&](size_t c_lo, size_t c_hi) {
    for (size_t c = c_lo; c < c_hi && !stopped(); ++c) {
      const arrow::LargeListArray& chunk = column.chunk(c);
      pool.parallel_for(0, chunk.len(), [&](size_t lo, size_t hi) {
        if (stopped()) return;
        for (size_t r = lo; r < hi; ++r) f(list_chunk_row_series(chunk, r, inner), starts[c] + r);
      });
    }
  });
}

}  // namespace vexil
