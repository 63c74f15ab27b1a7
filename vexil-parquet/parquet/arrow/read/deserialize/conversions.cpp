/// Half-precision widening and big-endian decimals.
#include "vexil-parquet/parquet/arrow/read/deserialize/conversions.h"

#include <bit>

namespace vexil::parquet {

arrow::i128 decimal_from_be_bytes_128(const uint8_t* bytes, size_t n) {
  // The bytes fill the top of a 128-bit number; the arithmetic shift brings the sign down.
  unsigned __int128 u = 0;
  for (size_t i = 0; i < n; ++i) u = (u << 8) | bytes[i];
  u <<= 8 * (16 - n);
  return arrow::i128(u) >> (8 * (16 - n));
}

arrow::i256 decimal_from_be_bytes_256(const uint8_t* bytes, size_t n) {
  uint8_t be[32];
  std::memset(be, (bytes[0] & 0x80) != 0 ? 0xFF : 0x00, 32);
  std::memcpy(be + 32 - n, bytes, n);
  arrow::i256 out;
  for (size_t w = 0; w < 4; ++w) {
    uint64_t word = 0;
    for (size_t b = 0; b < 8; ++b) word = (word << 8) | be[32 - 8 * (w + 1) + b];
    out.words[w] = word;
  }
  return out;
}

float float16_bytes_to_f32(const uint8_t* bytes) {
  const uint32_t h = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8);
  const uint32_t sign = (h & 0x8000u) << 16;
  const uint32_t exp = (h >> 10) & 0x1F;
  uint32_t frac = h & 0x3FF;
  uint32_t bits;
  if (exp == 0x1F) {
    // Infinity, or a NaN made quiet that keeps its payload in the top fraction bits.
    bits = sign | 0x7F800000u | (frac << 13) | (frac != 0 ? 0x00400000u : 0);
  } else if (exp != 0) {
    bits = sign | ((exp + 112) << 23) | (frac << 13);
  } else if (frac == 0) {
    bits = sign;
  } else {
    // Subnormal: normalise.
    int e = -1;
    do {
      ++e;
      frac <<= 1;
    } while ((frac & 0x400) == 0);
    bits = sign | (uint32_t(112 - e) << 23) | ((frac & 0x3FF) << 13);
  }
  return std::bit_cast<float>(bits);
}

}  // namespace vexil::parquet
