/// Bitmaps from boolean streams: exact-length streams packed 64 at a time, others 8 at a time.
#pragma once

#include <cstdint>
#include <optional>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/mutable.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::arrow {

/// Packs exactly `n` booleans, `gen(i)` for i = 0..n-1 in order, into a Bitmap (offset 0, count unknown; 0 when
/// n is 0): words of 64, then bytes of 8, then one last partial byte whose high bits are 0. `gen` is called
/// exactly n times and is inlined into the loop.
template <class Gen>
Bitmap bitmap_from_trusted_len_iter(uint64_t n, Gen&& gen) {
  Vec<uint8_t> out = Vec<uint8_t>::with_capacity((n + 7) / 8);
  uint8_t* p = out.data();
  uint64_t i = 0;
  for (uint64_t w = 0; w < n / 64; ++w) {
    uint64_t word = 0;
    for (uint32_t j = 0; j < 64; ++j) word |= uint64_t{static_cast<bool>(gen(i + j))} << j;
    store_u64_le(p, word);
    p += 8;
    i += 64;
  }
  while (n - i >= 8) {
    uint8_t byte = 0;
    for (uint32_t j = 0; j < 8; ++j) byte = static_cast<uint8_t>(byte | (uint32_t{static_cast<bool>(gen(i + j))} << j));
    *p++ = byte;
    i += 8;
  }
  if (i < n) {
    uint8_t byte = 0;
    for (uint32_t j = 0; i < n; ++j, ++i) byte = static_cast<uint8_t>(byte | (uint32_t{static_cast<bool>(gen(i))} << j));
    *p++ = byte;
  }
  out.set_len(static_cast<size_t>(p - out.data()));
  return bitmap_from_bytes_unchecked(std::move(out), n);
}

/// Packs the booleans of `next` (std::optional<bool>, nothing at the end) into a Bitmap, 8 to a byte; `size_hint`
/// is only a reservation.
template <class Next>
Bitmap bitmap_from_iter(Next&& next, uint64_t size_hint = 0) {
  return editable_bitmap_from_iter(std::forward<Next>(next), size_hint).freeze();
}

/// Packs a range of values convertible to bool (for example a std::vector<bool> or an initializer list).
template <class Range>
Bitmap bitmap_from_bools(const Range& bools) {
  auto it = std::begin(bools);
  const uint64_t n = static_cast<uint64_t>(std::size(bools));
  return bitmap_from_trusted_len_iter(n, [&](uint64_t) { return static_cast<bool>(*it++); });
}

}  // namespace vexil::arrow
