/// The packing loop of the primitive comparison kernels: one answer per row, eight rows to a byte.
#pragma once

#include <cstdint>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"

namespace vexil::compute::detail {

/// Packs `test(i)` for i = 0..n-1 into a Bitmap (offset 0, ceil(n / 8) bytes, high bits of the last byte 0).
/// Blocks of 64 answers go through a byte array first, so the test loop has a fixed trip count and no loop-carried
/// shift, which the compiler vectorises; each 8 answers then fold into one byte by one multiplication.
template <class Test>
arrow::Bitmap pack_answers(uint64_t n, Test test) {
  arrow::Vec<uint8_t> out = arrow::Vec<uint8_t>::with_capacity(static_cast<size_t>((n + 7) / 8));
  uint8_t* p = out.data();
  uint64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    alignas(8) uint8_t answers[64];
    for (uint32_t j = 0; j < 64; ++j) answers[j] = static_cast<uint8_t>(test(i + j));
    for (uint32_t k = 0; k < 8; ++k) {
      const uint64_t eight = arrow::load_u64_le(answers + 8 * k);
      *p++ = static_cast<uint8_t>((eight * 0x0102040810204080ull) >> 56);
    }
  }
  while (i < n) {
    uint8_t byte = 0;
    for (uint32_t j = 0; j < 8 && i < n; ++j, ++i) byte = static_cast<uint8_t>(byte | (uint32_t{test(i)} << j));
    *p++ = byte;
  }
  out.set_len(static_cast<size_t>(p - out.data()));
  return arrow::bitmap_from_bytes_unchecked(std::move(out), n);
}

}  // namespace vexil::compute::detail
