/// Sorts of a contiguous run on the calling thread or, in parallel, as a merge sort over WorkerPool tasks.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstddef>
#include <span>
#include <type_traits>
#include <vector>

#include "vexil-arrow/vec/vec.h"
#include "vexil-utils/interrupt.h"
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

/// Sorts `run` in place by `less`, a strict weak order, where `sort_piece(span)` sorts one piece the same way.
/// With `multithreaded` and a pool of two threads or more, the run is cut into pieces sorted as pool tasks and
/// merged pairwise (each merge itself split over the pool); the merges keep the earlier piece's element first
/// on ties, so a stable piece sort gives a stable whole. The calling thread waits for the pool. `less` and
/// `sort_piece` are only read and may be called from several threads at once.
/// A `sort_piece` returning bool may stop once the call is asked to stop, returning false with its piece in some
/// order; the sort then stops too, before its next merge, and returns false with `run` holding its elements in
/// some order. Otherwise it returns true.
template <class T, class Less, class SortPiece>
bool sort_run_with(std::span<T> run, const Less& less, bool multithreaded, const SortPiece& sort_piece) {
  constexpr bool kStoppable = std::is_same_v<std::invoke_result_t<const SortPiece&, std::span<T>>, bool>;
  auto sort_one = [&](std::span<T> piece) {
    if constexpr (kStoppable) {
      return sort_piece(piece);
    } else {
      sort_piece(piece);
      return true;
    }
  };
  const size_t n = run.size();
  if (n < 2) return true;
  const size_t threads = multithreaded ? thread_count() : 1;
  size_t pieces = 1;
  while (pieces < threads * 2 && n / (pieces * 2) >= detail::kMinParallelSortPiece) pieces *= 2;
  if (pieces == 1) return sort_one(run);
  return install([&] {
    // 1. Sort the pieces independently.
    auto bound = [&](size_t k) { return n * k / pieces; };
    std::atomic<bool> stopped{false};
    worker_pool().parallel_for_each(pieces, [&](size_t k) {
      if (!sort_one(run.subspan(bound(k), bound(k + 1) - bound(k)))) stopped.store(true, std::memory_order_relaxed);
    });
    // The merges cut their runs by binary searches, which an unsorted piece sends past the runs' ends.
    if (stopped.load(std::memory_order_relaxed)) return false;
    // 2. Merge neighbouring runs level by level, alternating between the run and a scratch vector.
    arrow::Vec<T> scratch_vec = arrow::Vec<T>::with_capacity(n);
    T* scratch = scratch_vec.data();
    T* from = run.data();
    T* to = scratch;
    bool whole = true;
    for (size_t width = 1; width < pieces; width *= 2) {
      // A stop asked meanwhile keeps the runs of the last whole level, every element once.
      if constexpr (kStoppable) {
        if (interrupt_requested()) {
          whole = false;
          break;
        }
      }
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
    return whole;
  });
}

/// Sorts `run` in place by `less`, a strict weak order; stable when `stable` is set (see `sort_run_with`).
template <class T, class Less>
void sort_run(std::span<T> run, const Less& less, bool multithreaded, bool stable) {
  sort_run_with(run, less, multithreaded, [&](std::span<T> piece) {
    if (stable) {
      std::stable_sort(piece.begin(), piece.end(), less);
    } else {
      std::sort(piece.begin(), piece.end(), less);
    }
  });
}

/// A row and its key mapped to an unsigned integer whose order is the sort's order.
template <class K>
struct RadixPair {
  K key;
  uint32_t row;
};

/// Pairs a radix pass moves between two looks at the stop flag.
inline constexpr size_t kRadixStopBlock = size_t{1} << 16;

/// Sorts pairs by key, stably, as a least-significant-digit radix sort of 11-bit digits; digits on which every
/// key agrees cost no move. Returns true once sorted; once the call is asked to stop it returns false early, the
/// pairs in some order.
template <class K>
bool radix_sort_pairs(std::span<RadixPair<K>> pairs) {
  const size_t n = pairs.size();
  if (n < 2) return true;
  if (n < 256) {
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return true;
  }
  constexpr unsigned kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  constexpr unsigned kDigits = (8 * sizeof(K) + kBits - 1) / kBits;
  // One counting pass for every digit at once.
  std::vector<std::array<size_t, kBuckets>> counts(kDigits);
  for (auto& c : counts) c.fill(0);
  auto digit = [](K key, unsigned d) { return static_cast<size_t>((key >> (kBits * d)) & (kBuckets - 1)); };
  for (size_t lo = 0; lo < n; lo += kRadixStopBlock) {
    const size_t hi = std::min(n, lo + kRadixStopBlock);
    for (size_t i = lo; i < hi; ++i) {
      for (unsigned d = 0; d < kDigits; ++d) ++counts[d][digit(pairs[i].key, d)];
    }
    if (interrupt_requested()) return false;
  }
  arrow::Vec<RadixPair<K>> scratch_vec;
  RadixPair<K>* from = pairs.data();
  RadixPair<K>* to = nullptr;
  bool stopped = false;
  for (unsigned d = 0; d < kDigits; ++d) {
    auto& c = counts[d];
    if (c[digit(from[0].key, d)] == n) continue;
    if (to == nullptr) {
      scratch_vec = arrow::Vec<RadixPair<K>>::with_capacity(n);
      to = scratch_vec.data();
    }
    size_t sum = 0;
    for (size_t& x : c) {
      const size_t v = x;
      x = sum;
      sum += v;
    }
    // A pass over a long run takes a while: a stop asked meanwhile leaves the pairs of the last
    // whole pass, a permutation the caller's own check of the stop flag discards.
    for (size_t lo = 0; lo < n && !stopped; lo += kRadixStopBlock) {
      const size_t hi = std::min(n, lo + kRadixStopBlock);
      for (size_t i = lo; i < hi; ++i) to[c[digit(from[i].key, d)]++] = from[i];
      stopped = interrupt_requested();
    }
    if (stopped) break;
    std::swap(from, to);
  }
  if (from != pairs.data()) std::copy(from, from + n, pairs.data());
  return !stopped;
}

}  // namespace vexil
