/// Half-precision widening.
#include "vexil-parquet/parquet/arrow/read/deserialize/conversions.h"

#include <bit>

namespace vexil::parquet {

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
