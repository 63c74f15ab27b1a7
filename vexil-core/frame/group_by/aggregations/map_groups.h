/// The parallel drivers of the per-group aggregations: the groups are cut into contiguous runs, each run is
/// folded in group order into its own builder on the WorkerPool, and the runs become the chunks of the result.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vexil-arrow/array/binview/mutable.h"
#include "vexil-arrow/array/boolean/boolean.h"
#include "vexil-arrow/array/primitive/builder.h"
#include "vexil-core/chunked_array/chunked_array.h"
#include "vexil-core/frame/group_by/group_index.h"
#include "vexil-error/error.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

/// One group handed to a per-group function: its first row and all its rows (RowSlices give the run's rows
/// through `slice`, RowLists through `rows`).
struct GroupRef {
  uint32_t first = 0;
  uint32_t len = 0;
  /// The rows of a RowLists group (empty for RowSlices).
  std::span<const uint32_t> rows;
};

/// Returns group `g` of `index`.
inline GroupRef group_ref(const GroupIndex& index, size_t g) {
  if (const auto* s = index.slices()) return GroupRef{s->slices[g][0], s->slices[g][1], {}};
  const auto* r = index.row_lists();
  const auto& list = r->row_lists[g];
  return GroupRef{r->first_rows[g], uint32_t(list.len()), list.span()};
}

/// Returns the number of groups (for RowLists the shorter of its two vectors).
inline size_t group_count(const GroupIndex& index) {
  if (const auto* r = index.row_lists()) return std::min(r->first_rows.size(), r->row_lists.size());
  return index.len();
}

/// Calls `make_run(lo, hi)` for contiguous runs of the groups [0, n) on the WorkerPool; the returned arrays are
/// the chunks in group order (one empty run for n = 0). The number of runs follows the thread count only.
template <class MakeRun>
ChunkVec collect_group_runs(size_t n, MakeRun make_run) {
  const size_t threads = thread_count();
  const size_t runs = threads < 2 || n < 2 ? 1 : std::min(n, threads * 4);
  ChunkVec chunks(runs);
  auto bounds = [&](size_t i) { return std::pair<size_t, size_t>{n * i / runs, n * (i + 1) / runs}; };
  if (runs == 1) {
    chunks[0] = make_run(size_t{0}, n);
  } else {
    worker_pool().install([&] {
      worker_pool().parallel_for_each(runs, [&](size_t i) {
        auto [lo, hi] = bounds(i);
        chunks[i] = make_run(lo, hi);
      });
    });
  }
  return chunks;
}

/// Builds a column of `T` named "" from group runs; many small runs (more chunks than a third of the rows) are
/// merged into one chunk.
template <ColumnTag T>
ChunkedColumn<T> column_from_group_runs(ChunkVec chunks, DataType dtype) {
  ChunkedColumn<T> col = ChunkedColumn<T>::from_name_chunks_dtype(NameStr(), std::move(chunks), std::move(dtype));
  if (col.n_chunks() >= 2 && col.n_chunks() > col.len() / 3) col.release_spare_capacity();
  return col;
}

/// Evaluates `f(GroupRef) -> std::optional<O>` for every group into a nullable column of `T` (Native O).
template <NumericTag T, class F>
ChunkedColumn<T> map_groups_nullable(const GroupIndex& index, F f) {
  using O = typename T::Native;
  const size_t n = group_count(index);
  ChunkVec chunks = collect_group_runs(n, [&](size_t lo, size_t hi) -> arrow::ArrayRef {
    arrow::PrimitiveArrayBuilder<O> b;
    b.reserve(hi - lo);
    for (size_t g = lo; g < hi; ++g) b.push(f(group_ref(index, g)));
    return std::make_unique<arrow::PrimitiveArray<O>>(std::move(b).freeze());
  });
  return column_from_group_runs<T>(std::move(chunks), T::dtype());
}

/// Evaluates `f(GroupRef) -> O` for every group into a column of `T` without validity.
template <NumericTag T, class F>
ChunkedColumn<T> map_groups_dense(const GroupIndex& index, F f) {
  using O = typename T::Native;
  const size_t n = group_count(index);
  ChunkVec chunks = collect_group_runs(n, [&](size_t lo, size_t hi) -> arrow::ArrayRef {
    arrow::Vec<O> v = arrow::Vec<O>::with_capacity(hi - lo);
    for (size_t g = lo; g < hi; ++g) v.push_back(f(group_ref(index, g)));
    return std::make_unique<arrow::PrimitiveArray<O>>(arrow::PrimitiveArray<O>::from_vec(std::move(v)));
  });
  return column_from_group_runs<T>(std::move(chunks), T::dtype());
}

/// Evaluates `f(GroupRef) -> Result<O>` for every group into a column of `T` without validity. When groups
/// fail, the error of the first failing one in group order is returned, whatever the thread count.
template <NumericTag T, class F>
Result<ChunkedColumn<T>> map_groups_dense_checked(const GroupIndex& index, F f) {
  using O = typename T::Native;
  const size_t n = group_count(index);
  std::mutex mu;
  std::optional<std::pair<size_t, EngineError>> failure;
  ChunkVec chunks = collect_group_runs(n, [&](size_t lo, size_t hi) -> arrow::ArrayRef {
    arrow::Vec<O> v = arrow::Vec<O>::with_capacity(hi - lo);
    for (size_t g = lo; g < hi; ++g) {
      Result<O> r = f(group_ref(index, g));
      if (r) {
        v.push_back(*r);
        continue;
      }
      // Later groups of this run cannot fail earlier in order.
      const std::lock_guard<std::mutex> lock(mu);
      if (!failure || g < failure->first) failure.emplace(g, std::move(r).error());
      break;
    }
    while (v.size() < hi - lo) v.push_back(O{});
    return std::make_unique<arrow::PrimitiveArray<O>>(arrow::PrimitiveArray<O>::from_vec(std::move(v)));
  });
  if (failure) return std::move(failure->second);
  return column_from_group_runs<T>(std::move(chunks), T::dtype());
}

/// Evaluates `f(GroupRef) -> std::optional<bool>` for every group into a Boolean column.
template <class F>
BooleanColumn map_groups_bool(const GroupIndex& index, F f) {
  const size_t n = group_count(index);
  ChunkVec chunks = collect_group_runs(n, [&](size_t lo, size_t hi) -> arrow::ArrayRef {
    arrow::MutableBooleanArray b = arrow::MutableBooleanArray::with_capacity(hi - lo);
    for (size_t g = lo; g < hi; ++g) b.push(f(group_ref(index, g)));
    return std::make_unique<arrow::BooleanArray>(std::move(b).freeze());
  });
  return column_from_group_runs<BooleanType>(std::move(chunks), DataType::boolean());
}

/// Evaluates `f(GroupRef) -> std::optional<span of bytes>` for every group into a Binary column holding its own
/// copies of the values.
template <class F>
BinaryColumn map_groups_binary(const GroupIndex& index, F f) {
  const size_t n = group_count(index);
  ChunkVec chunks = collect_group_runs(n, [&](size_t lo, size_t hi) -> arrow::ArrayRef {
    arrow::ViewArrayBuilder<arrow::BytesKind> b = arrow::ViewArrayBuilder<arrow::BytesKind>::with_capacity(hi - lo);
    for (size_t g = lo; g < hi; ++g) b.push_optional(f(group_ref(index, g)));
    return std::make_unique<arrow::BinaryViewArray>(std::move(b).finish());
  });
  return column_from_group_runs<BinaryType>(std::move(chunks), DataType::binary());
}

}  // namespace vexil
