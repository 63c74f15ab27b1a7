/// RowWidths operations that are not on the per-row hot path.
#include "vexil-row/widths.h"

#include <fmt/format.h>

namespace vexil::row {

namespace detail {
// Carries out the RowWidths steps that work on whole records: adding a constant or another record,
// totalling chunks and producing start offsets. Each step handles the shared-width form without
// touching rows, except the offsets, which are written per row in both forms. Changes to the
// per-row form also update the stored sum, since it is not recomputed on reading.
void count_mismatch(uint64_t left, uint64_t right) {
  panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", left, right));
}
}  // namespace detail

void RowWidths::push_constant(uint64_t w) {
  if (!variable_) {
    width_ += w;
    return;
  }
  for (uint64_t& x : widths_) x += w;
  sum_ += w * widths_.size();
}

void RowWidths::push(const RowWidths& other) {
  if (!other.variable_) {
    push_constant(other.width_);
    return;
  }
  if (!variable_) {
    const uint64_t base = width_;
    widths_ = arrow::Vec<uint64_t>::with_capacity(other.widths_.size());
    for (uint64_t w : other.widths_) widths_.push_back_unchecked(w + base);
    // With two rows, base 3 and widths 1 and 2, this is 2 × 3 + 3 = 9.
    sum_ = rows_ * base + other.sum_;
    variable_ = true;
    return;
  }
  // Indexes `other` by this record's rows, so both must have the same row count.
  for (size_t i = 0; i < widths_.size(); ++i) widths_[i] += other.widths_[i];
  sum_ += other.sum_;
}

RowWidths RowWidths::collapse_chunks(uint64_t chunk_size, uint64_t m) const {
  const uint64_t n = num_rows();
  RowWidths out(m);
  // Handled apart because the checks below divide by chunk_size.
  if (chunk_size == 0) {
    assert_counts_equal(n, 0);
    return out;
  }
  assert_counts_equal(n % chunk_size, 0);
  assert_counts_equal(n / chunk_size, m);
  if (!variable_) {
    out.width_ = width_ * chunk_size;
    return out;
  }
  out.variable_ = true;
  out.widths_ = arrow::Vec<uint64_t>::with_capacity(m);
  for (uint64_t j = 0; j < m; ++j) {
    uint64_t total = 0;
    for (uint64_t i = j * chunk_size; i < (j + 1) * chunk_size; ++i) total += widths_[i];
    out.widths_.push_back_unchecked(total);
  }
  // Every row falls in exactly one chunk, so the total is unchanged.
  out.sum_ = sum_;
  return out;
}

void RowWidths::extend_with_offsets(arrow::Vec<uint64_t>& out) const {
  const uint64_t n = num_rows();
  out.reserve(n);
  uint64_t* dst = out.spare();
  if (!variable_) {
    for (uint64_t i = 0; i < n; ++i) dst[i] = i * width_;
  } else {
    uint64_t at = 0;
    for (uint64_t i = 0; i < n; ++i) {
      // Stored before the width is added: widths 8, 9, 12 give 0, 8, 17.
      dst[i] = at;
      at += widths_[i];
    }
  }
  out.set_len(out.size() + n);
}

}  // namespace vexil::row
