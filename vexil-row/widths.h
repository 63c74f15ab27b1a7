/// RowWidths: the byte width of every row of one encoding run, one shared width or one per row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "vexil-arrow/vec/vec.h"
#include "vexil-error/panic.h"

namespace vexil::row {

namespace detail {
/// Panics with the equality-assertion text showing both counts.
[[noreturn]] void count_mismatch(uint64_t left, uint64_t right);
}  // namespace detail

/// Panics with the equality-assertion text unless `left == right`.
inline void assert_counts_equal(uint64_t left, uint64_t right) {
  if (left != right) [[unlikely]] detail::count_mismatch(left, right);
}

/// The widths of all rows of one encoding run, collected column by column before any byte is written.
///
/// Starts `Constant` (every row `width` bytes) and turns `Variable` (one width per row and their sum) at the
/// first column whose rows differ; it never turns back. Widths only grow. Owned by one encoding run.
class RowWidths {
 public:
  /// Makes the record of `num_rows` rows, each 0 bytes wide.
  explicit RowWidths(uint64_t num_rows) : rows_(num_rows) {}

  bool is_constant() const { return !variable_; }
  uint64_t num_rows() const { return variable_ ? widths_.size() : rows_; }
  /// Returns the shared width of the `Constant` form (nothing for `Variable`).
  std::optional<uint64_t> constant_width() const {
    return variable_ ? std::nullopt : std::optional<uint64_t>(width_);
  }
  /// Returns the per-row widths of the `Variable` form (empty for `Constant`).
  std::span<const uint64_t> per_row() const { return widths_.span(); }

  /// Returns the width of row `index`; panics "assertion failed: index < self.num_rows()" past the end.
  uint64_t get(uint64_t index) const {
    VEXIL_ASSERT(index < num_rows(), "assertion failed: index < self.num_rows()");
    return variable_ ? widths_[index] : width_;
  }
  /// Returns the total bytes of all rows.
  uint64_t sum() const { return variable_ ? sum_ : rows_ * width_; }

  /// Adds `w` bytes to every row.
  void push_constant(uint64_t w);
  /// Adds `other`, a record of the same row count (not checked), row by row.
  void push(const RowWidths& other);
  /// Adds `width(i)` to row i for the `count` rows; `count` must equal num_rows() (equality-assertion panic).
  /// Stays `Constant` while every width equals the first one.
  template <class F>
  void push_iter(uint64_t count, F&& width) {
    assert_counts_equal(count, num_rows());
    if (variable_) {
      uint64_t added = 0;
      for (uint64_t i = 0; i < count; ++i) {
        const uint64_t w = width(i);
        widths_[i] += w;
        added += w;
      }
      sum_ += added;
      return;
    }
    if (count == 0) return;
    const uint64_t w0 = width(uint64_t{0});
    uint64_t k = 1;
    uint64_t wk = 0;
    for (; k < count; ++k) {
      wk = width(k);
      if (wk != w0) break;
    }
    if (k == count) {
      width_ += w0;
      return;
    }
    // Row k is the first that differs: one vector for every row, filled once.
    const uint64_t base = width_;
    widths_ = arrow::Vec<uint64_t>::with_capacity(count);
    widths_.extend_constant(k, base + w0);
    widths_.push_back_unchecked(base + wk);
    uint64_t added = k * w0 + wk;
    for (uint64_t i = k + 1; i < count; ++i) {
      const uint64_t w = width(i);
      widths_.push_back_unchecked(base + w);
      added += w;
    }
    sum_ = count * base + added;
    variable_ = true;
  }
  /// Returns a record of `m` rows, row j the total of rows [j × chunk_size, (j + 1) × chunk_size); the row count
  /// must be m × chunk_size (0 for chunk_size 0), else an equality-assertion panic.
  RowWidths collapse_chunks(uint64_t chunk_size, uint64_t m) const;
  /// Appends the start offset of every row to `out` (i × width, or the running sums before each row).
  void extend_with_offsets(arrow::Vec<uint64_t>& out) const;

 private:
  bool variable_ = false;
  uint64_t rows_ = 0;
  uint64_t width_ = 0;
  arrow::Vec<uint64_t> widths_;
  uint64_t sum_ = 0;
};

}  // namespace vexil::row
