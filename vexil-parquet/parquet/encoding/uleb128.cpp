/// ULEB128 and zigzag writing.
#include "vexil-parquet/parquet/encoding/uleb128.h"

#include "vexil-error/panic.h"

namespace vexil::parquet {

// Writes integers as 7-bit groups, lowest first, with the high bit marking that more follow: 300
// becomes 0xAC 0x02, and 0 still takes one byte. Signed values are zigzag-mapped first.
size_t uleb128_encode(uint64_t value, std::span<uint8_t> out) {
  VEXIL_ASSERT(out.size() >= 10, "assertion failed: container.len() >= 10");
  size_t n = 0;
  for (;;) {
    uint8_t b = uint8_t(value & 0x7F);
    value >>= 7;
    if (value != 0) b |= 0x80;
    out[n++] = b;
    if (value == 0) return n;
  }
}

std::pair<std::array<uint8_t, 10>, size_t> zigzag_uleb128_encode(int64_t value) {
  std::array<uint8_t, 10> out{};
  const size_t n = uleb128_encode(zigzag_encode(value), out);
  return {out, n};
}

}  // namespace vexil::parquet
