/// Bit packing and unpacking of one block: W values of a W-bit word, least significant bit first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace vexil::parquet {

/// Unpacks one block of 16 values of `num_bits` (0 to 16) bits from the first `num_bits` * 2 bytes
/// of `input` into `out`. A wider width or a shorter input is a caller error and panics.
void unpack16(std::span<const uint8_t> input, uint16_t (&out)[16], size_t num_bits);
/// Unpacks one block of 32 values of `num_bits` (0 to 32) bits from `num_bits` * 4 input bytes.
void unpack32(std::span<const uint8_t> input, uint32_t (&out)[32], size_t num_bits);
/// Unpacks one block of 64 values of `num_bits` (0 to 64) bits from `num_bits` * 8 input bytes.
void unpack64(std::span<const uint8_t> input, uint64_t (&out)[64], size_t num_bits);

/// The same unpackers writing the block to `out`, which must have room for the block's W values.
void unpack16_to(std::span<const uint8_t> input, uint16_t* out, size_t num_bits);
void unpack32_to(std::span<const uint8_t> input, uint32_t* out, size_t num_bits);
void unpack64_to(std::span<const uint8_t> input, uint64_t* out, size_t num_bits);

/// Packs 32 values, each below 2^`num_bits`, into the first `num_bits` * 4 bytes of `output`
/// without reading it. Width 0 zeroes the whole of `output`; width 32 copies the values.
void pack_block_u32(const uint32_t (&in)[32], std::span<uint8_t> output, size_t num_bits);
/// Packs 64 values, each below 2^`num_bits`, into the first `num_bits` * 8 bytes of `output`.
void pack_block_u64(const uint64_t (&in)[64], std::span<uint8_t> output, size_t num_bits);

}  // namespace vexil::parquet
