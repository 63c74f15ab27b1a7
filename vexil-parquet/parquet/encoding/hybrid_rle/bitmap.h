/// Writers of single hybrid runs: a bit-packed run of booleans and a repeated run of one byte.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vexil::parquet {

/// Appends one bit-packed run (bit width 1) of `values`: a header of ceil(n / 8) groups, then the
/// booleans packed least significant bit first, the last byte's unused bits 0.
void write_bitpacked_bool_run(std::vector<uint8_t>& out, std::span<const bool> values);

/// Appends one repeated run of `count` copies of the one-byte `value` (bit widths 1 to 8).
void write_rle_run(std::vector<uint8_t>& out, uint64_t count, uint8_t value);

}  // namespace vexil::parquet
