/// Runs of equal values in sorted data: the slice groups ([first row, length] pairs) of a sorted, null-free range,
/// and cuts of such a range into pieces that never divide a run.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace vexil::arrow {

/// One slice group: [first row, number of rows].
using RunSlice = std::array<uint32_t, 2>;

namespace sorted_runs_detail {

// Integers by value; every NaN equals every NaN and no number; -0.0 equals 0.0.
template <class T>
bool same_key(T a, T b) {
  if constexpr (std::is_floating_point_v<T>) {
    return a == b || (std::isnan(a) && std::isnan(b));
  } else {
    return a == b;
  }
}

// True when `a` comes before `b` in the column's order (NaN after every number).
template <class T>
bool before(T a, T b, bool descending) {
  if constexpr (std::is_floating_point_v<T>) {
    const bool an = std::isnan(a), bn = std::isnan(b);
    if (an || bn) return descending ? (an && !bn) : (!an && bn);
  }
  return descending ? b < a : a < b;
}

}  // namespace sorted_runs_detail

/// Returns the slice groups of `values` (sorted, no nulls) with `null_count` nulls added as one group: first
/// when `nulls_first` (only ever with `offset` 0), else last. `offset` is the row of values[0] in the column,
/// leading nulls that this call adds not counted. No values give no groups.
template <class T>
std::vector<RunSlice> slice_groups_from_sorted_runs(std::span<const T> values, uint32_t null_count, bool nulls_first,
                                                    uint32_t offset) {
  std::vector<RunSlice> out;
  const size_t n = values.size();
  if (n == 0) return out;
  if (n >= 10) out.reserve(n / 10);
  uint32_t start = 0;
  if (nulls_first && null_count != 0) {
    out.push_back({0, null_count});
    start = null_count;
  }
  start += offset;
  size_t run_begin = 0;
  for (size_t i = 1; i < n; ++i) {
    if (!sorted_runs_detail::same_key(values[i], values[run_begin])) {
      const uint32_t len = uint32_t(i - run_begin);
      out.push_back({start, len});
      start += len;
      run_begin = i;
    }
  }
  out.push_back({start, uint32_t(n - run_begin)});
  if (!nulls_first && null_count != 0) out.push_back({uint32_t(offset + n), null_count});
  return out;
}

/// A piece of sorted values: [first position, length].
struct SortedPiece {
  size_t start = 0;
  size_t len = 0;
};

/// Cuts sorted values into at most n + 1 pieces (one per cut of a fixed grid of `count / m` values), every cut at
/// the first position of a run, so that no run is divided. m is n when n <= count, else count / 2; m of 0 or 1
/// gives one piece (none for no values).
template <class T>
std::vector<SortedPiece> split_sorted_values(std::span<const T> values, uint64_t n, bool descending) {
  std::vector<SortedPiece> pieces;
  const size_t count = values.size();
  if (count == 0) return pieces;
  const uint64_t m = n <= count ? n : count / 2;
  if (m <= 1) {
    pieces.push_back({0, count});
    return pieces;
  }
  const size_t width = size_t(count / m);
  std::vector<size_t> cuts;
  for (size_t k = 1; k * width < count; ++k) {
    const size_t lo = (k - 1) * width;
    const T probe = values[k * width];
    // The window is sorted, so the values before the probe form a prefix: find its length.
    size_t a = lo, b = k * width;
    while (a < b) {
      const size_t mid = a + (b - a) / 2;
      if (sorted_runs_detail::before(values[mid], probe, descending)) {
        a = mid + 1;
      } else {
        b = mid;
      }
    }
    if (a > lo) cuts.push_back(a);
  }
  size_t prev = 0;
  for (size_t c : cuts) {
    if (c > prev) pieces.push_back({prev, c - prev});
    prev = c;
  }
  if (count > prev) pieces.push_back({prev, count - prev});
  return pieces;
}

}  // namespace vexil::arrow
