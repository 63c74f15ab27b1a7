/// Packing a sequence of 64-bit values at one bit width.
#include "vexil-parquet/parquet/encoding/bitpacked/encode.h"

#include <algorithm>
#include <cstring>

#include "vexil-error/panic.h"
#include "vexil-parquet/parquet/encoding/bitpacked/kernels.h"

namespace vexil::parquet {

void bitpacked_encode(std::span<const uint64_t> values, size_t num_bits, std::span<uint8_t> packed) {
  const size_t piece = 8 * num_bits;
  if (piece == 0) panic("chunk size must be non-zero");
  const size_t full = values.size() / 64;
  const size_t rest = values.size() % 64;
  uint64_t block[64];
  if (rest == 0) {
    const size_t pieces = std::min(full, packed.size() / piece);
    for (size_t k = 0; k < pieces; ++k) {
      std::memcpy(block, values.data() + 64 * k, sizeof block);
      pack_block_u64(block, packed.subspan(k * piece, piece), num_bits);
    }
    return;
  }
  if (packed.empty()) return;
  // The last block is padded with zeros, which pack into zero bits.
  const size_t pieces = (packed.size() + piece - 1) / piece;
  for (size_t k = 0; k < std::min(full + 1, pieces); ++k) {
    const size_t take = k < full ? 64 : rest;
    std::memset(block, 0, sizeof block);
    std::memcpy(block, values.data() + 64 * k, take * sizeof(uint64_t));
    pack_block_u64(block, packed.subspan(k * piece), num_bits);
  }
}

}  // namespace vexil::parquet
