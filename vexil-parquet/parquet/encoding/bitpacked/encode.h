/// Packing a sequence of 64-bit values at one bit width, 64 values a block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexil::parquet {

/// Packs `values` (each below 2^`num_bits`, 1 <= num_bits <= 64) into consecutive pieces of
/// 8 * num_bits bytes of `packed`, one block of 64 values a piece; a last partial block is padded
/// with zeros. Callers size `packed` as ceil(n / 64) * 8 * num_bits bytes (or n * num_bits / 8
/// with n a multiple of 64); a shorter tail piece is left untouched. Width 0 panics with "chunk
/// size must be non-zero".
void bitpacked_encode(std::span<const uint64_t> values, size_t num_bits, std::span<uint8_t> packed);

}  // namespace vexil::parquet
