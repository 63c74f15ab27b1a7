/// Sorts of a contiguous run on the calling thread or, in parallel, as a merge sort over WorkerPool tasks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

#include "vexil-arrow/vec/vec.h"
#include "vexil-utils/worker_pool.h"

namespace vexil {

namespace detail {

/// Below this many elements per piece a parallel sort is not worth its merge passes.
inline constexpr size_t kMinParallelSortPiece = 1 << 14;

// Merges the sorted runs a and b into out (a's element first on ties, so stable), in `parts` independent pieces
// cut at elements of the longer run: a piece that starts at a[i] takes the b elements strictly before a[i].
template <class T, class Less>
void parallel_merge(std::span<const T> a, std::span<const T> b, T* out, const Less& less, size_t parts) {
  if (parts <= 1 || a.size() + b.size() < 2 * kMinParallelSortPiece) {
    std::merge(a.begin(), a.end(), b.begin(), b.end(), out, less);
    return;
  }
  // Cut points (i in a, j in b) that agree with one full stable merge.
  std::vector<std::pair<size_t, size_t>> cuts;
  cuts.reserve(parts + 1);
  cuts.emplace_back(0, 0);
  const bool by_a = a.size() >= b.size();
  const size_t longer = by_a ? a.size() : b.size();
  for (size_t k = 1; k < parts; ++k) {
    const size_t p = longer * k / parts;
    if (by_a) {
      const size_t j = static_cast<size_t>(std::lower_bound(b.begin(), b.end(), a[p], less) - b.begin());
      cuts.emplace_back(p, j);
    } else {
      // b[p] goes after every a element that is not greater than it.
      const size_t i = static_cast<size_t>(std::upper_bound(a.begin(), a.end(), b[p], less) - a.begin());
      cuts.emplace_back(i, p);
    }
  }
  cuts.emplace_back(a.size(), b.size());
  worker_pool().parallel_for_each(parts, [&](size_t k) {
    const auto [i0, j0] = cuts[k];
    const auto [i1, j1] = cuts[k + 1];
    std::merge(a.begin() + i0, a.begin() + i1, b.begin() + j0, b.begin() + j1, out + i0 + j0, less);
  });
}

}  // namespace detail

/// Sorts `run` in place by `less`, a strict weak order. Stable when `stable` is set. With `multithreaded` and a
/// pool of two threads or more, the run is cut into pieces sorted as pool tasks and merged pairwise (each merge
/// itself split over the pool), which is stable as well; the calling thread waits for the pool. `less` is only
/// read and may be called from several threads at once.
template <class T, class Less>
void sort_run(std::span<T> run, const Less& less, bool multithreaded, bool stable) {
  const size_t n = run.size();
  if (n < 2) return;
  const size_t threads = multithreaded ? thread_count() : 1;
  size_t pieces = 1;
  while (pieces < threads * 2 && n / (pieces * 2) >= detail::kMinParallelSortPiece) pieces *= 2;
  if (pieces == 1) {
    if (stable) {
      std::stable_sort(run.begin(), run.end(), less);
    } else {
      std::sort(run.begin(), run.end(), less);
    }
    return;
  }
  install([&] {
    // 1. Sort the pieces independently.
    auto bound = [&](size_t k) { return n * k / pieces; };
    worker_pool().parallel_for_each(pieces, [&](size_t k) {
      auto first = run.begin() + static_cast<ptrdiff_t>(bound(k));
      auto last = run.begin() + static_cast<ptrdiff_t>(bound(k + 1));
      if (stable) {
        std::stable_sort(first, last, less);
      } else {
        std::sort(first, last, less);
      }
    });
    // 2. Merge neighbouring runs level by level, alternating between the run and a scratch vector.
    arrow::Vec<T> scratch_vec = arrow::Vec<T>::with_capacity(n);
    T* scratch = scratch_vec.data();
    T* from = run.data();
    T* to = scratch;
    for (size_t width = 1; width < pieces; width *= 2) {
      const size_t pairs = pieces / (2 * width);
      const size_t parts = std::max<size_t>(1, threads * 2 / pairs);
      worker_pool().parallel_for_each(pairs, [&](size_t p) {
        const size_t lo = bound(2 * p * width), mid = bound((2 * p + 1) * width), hi = bound((2 * p + 2) * width);
        detail::parallel_merge<T>(std::span<const T>(from + lo, mid - lo), std::span<const T>(from + mid, hi - mid),
                                  to + lo, less, parts);
      });
      std::swap(from, to);
    }
    if (from != run.data()) std::copy(from, from + n, run.data());
  });
}

}  // namespace vexil
