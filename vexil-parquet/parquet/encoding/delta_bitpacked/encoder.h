/// Encoding of signed 64-bit sequences as DELTA_BINARY_PACKED: the values of integer pages and
/// the lengths in front of DELTA_LENGTH_BYTE_ARRAY pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vexil-arrow/array/binview/view.h"
#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::parquet {

/// Appends the encoding of `values` to `out` (existing bytes stay in front): the header with the
/// value count and the first value, then blocks of 256 deltas, `num_miniblocks_per_block` (1, 2 or
/// 4; anything else is a broken caller invariant and panics before anything is appended)
/// miniblocks each. Signed values are sign-extended to 64 bits, unsigned ones zero-extended.
void delta_bitpacked_encode(std::span<const int8_t> values, std::vector<uint8_t>& out,
                            size_t num_miniblocks_per_block);
void delta_bitpacked_encode(std::span<const uint8_t> values, std::vector<uint8_t>& out,
                            size_t num_miniblocks_per_block);
void delta_bitpacked_encode(std::span<const int16_t> values, std::vector<uint8_t>& out,
                            size_t num_miniblocks_per_block);
void delta_bitpacked_encode(std::span<const uint16_t> values, std::vector<uint8_t>& out,
                            size_t num_miniblocks_per_block);
void delta_bitpacked_encode(std::span<const int32_t> values, std::vector<uint8_t>& out,
                            size_t num_miniblocks_per_block);
void delta_bitpacked_encode(std::span<const int64_t> values, std::vector<uint8_t>& out,
                            size_t num_miniblocks_per_block);

/// As `delta_bitpacked_encode` over the values at the set bits of `validity` only (every value
/// when it is absent); the count written is the number of those values.
template <class T>
void delta_bitpacked_encode_valid(std::span<const T> values, const arrow::Bitmap* validity,
                                  std::vector<uint8_t>& out, size_t num_miniblocks_per_block);

/// Encodes the lengths offsets[i + 1] - offsets[i] of a 64-bit offsets buffer (one more entry than
/// values), of the valid values only when `validity` is given.
void delta_bitpacked_encode_lengths(std::span<const int64_t> offsets, const arrow::Bitmap* validity,
                                    std::vector<uint8_t>& out, size_t num_miniblocks_per_block);

/// Encodes the length words of binary views, of the valid views only when `validity` is given.
void delta_bitpacked_encode_view_lengths(std::span<const arrow::View> views,
                                         const arrow::Bitmap* validity, std::vector<uint8_t>& out,
                                         size_t num_miniblocks_per_block);

}  // namespace vexil::parquet
