/// The order of encoded rows (unsigned bytes, a proper prefix first) and the sort of row positions by it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "vexil-arrow/vec/vec.h"
#include "vexil-row/row.h"

namespace vexil {

/// Compares two encoded rows byte by byte as unsigned bytes over the shorter length, the shorter first when
/// that part is equal: -1, 0 or 1. No key flag takes part: the encoding holds them.
inline int encoded_row_order(std::span<const uint8_t> a, std::span<const uint8_t> b) {
  const size_t n = std::min(a.size(), b.size());
  const int c = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);
  if (c != 0) return c < 0 ? -1 : 1;
  return a.size() < b.size() ? -1 : (b.size() < a.size() ? 1 : 0);
}

/// A row position with the first 16 bytes of its encoded row as two big-endian numbers (zero-padded), so that
/// most comparisons read no row bytes.
struct EncodedRowKey {
  uint64_t hi;
  uint64_t lo;
  uint32_t row;
};

/// Orders EncodedRowKeys by their rows' bytes, then by row position: a strict total order, so any sort gives the
/// result of a stable sort by bytes. Borrows the rows; safe to call from several threads.
class EncodedRowLess {
 public:
  explicit EncodedRowLess(const row::EncodedRows& rows) : values_(rows.values.data()), offsets_(rows.offsets.data()) {}

  bool operator()(const EncodedRowKey& a, const EncodedRowKey& b) const {
    if (a.hi != b.hi) return a.hi < b.hi;
    if (a.lo != b.lo) return a.lo < b.lo;
    const int c = encoded_row_order(bytes(a.row), bytes(b.row));
    return c != 0 ? c < 0 : a.row < b.row;
  }

 private:
  std::span<const uint8_t> bytes(uint32_t row) const {
    return {values_ + offsets_[row], static_cast<size_t>(offsets_[row + 1] - offsets_[row])};
  }

  const uint8_t* values_;
  const uint64_t* offsets_;
};

/// Returns one EncodedRowKey per row of `rows`, in row order.
inline arrow::Vec<EncodedRowKey> encoded_row_keys(const row::EncodedRows& rows) {
  const size_t n = rows.num_rows();
  auto keys = arrow::Vec<EncodedRowKey>::with_capacity(n);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t start = rows.offsets[i];
    const size_t len = static_cast<size_t>(rows.offsets[i + 1] - start);
    uint8_t head[16] = {};
    if (len != 0) std::memcpy(head, rows.values.data() + start, std::min<size_t>(len, 16));
    uint64_t hi, lo;
    std::memcpy(&hi, head, 8);
    std::memcpy(&lo, head + 8, 8);
    keys.push_back_unchecked({__builtin_bswap64(hi), __builtin_bswap64(lo), static_cast<uint32_t>(i)});
  }
  return keys;
}

}  // namespace vexil
