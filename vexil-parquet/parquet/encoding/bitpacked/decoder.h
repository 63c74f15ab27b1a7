/// Block-by-block reading of bit-packed values of 16, 32 or 64 bits.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <utility>

#include "vexil-parquet/parquet/encoding/bitpacked/kernels.h"
#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

/// Walks packed bytes block by block. The bytes are borrowed and must outlive the decoder.
///
/// The constructors check that the bytes hold `length` values of `num_bits` bits and that the
/// width fits the element, so stepping never reads past the bytes: a short last block is copied
/// into a zeroed scratch first.
template <class T>
class BitpackedDecoder {
 public:
  static constexpr size_t kBlock = sizeof(T) * 8;
  using Block = T[kBlock];

  /// Returns a decoder of `length` values of `num_bits` (1 to the element's bit count) bits, or
  /// OutOfSpec for width 0, a wider width, or too few bytes.
  static ParquetResult<BitpackedDecoder> create(std::span<const uint8_t> packed, size_t num_bits,
                                                size_t length) {
    if (num_bits == 0) return ParquetFormatError::out_of_spec("Bitpacking requires num_bits > 0");
    return create_checked(packed, num_bits, length);
  }

  /// As `create`, but width 0 is accepted (its values are all 0 and need no bytes).
  static ParquetResult<BitpackedDecoder> create_any_width(std::span<const uint8_t> packed,
                                                          size_t num_bits, size_t length) {
    return create_checked(packed, num_bits, length);
  }

  /// Unpacks the next block into `out` and returns how many of its values belong to the stream
  /// (min(length, block)); nothing when the stream is done.
  std::optional<size_t> next_block(Block& out) { return next_block_into(&out[0]); }

  /// As `next_block`, writing the block's `kBlock` values to `out`.
  std::optional<size_t> next_block_into(T* out) {
    if (length_ == 0 || packed_.empty()) return std::nullopt;
    const size_t n = std::min(length_, kBlock);
    unpack_chunk(out);
    length_ -= n;
    return n;
  }

  /// Unpacks the next block and returns it with the count of its values that remain (length mod
  /// block); called once the full blocks are consumed.
  std::optional<size_t> tail_block(Block& out) {
    if (length_ == 0 || packed_.empty()) return std::nullopt;
    unpack_chunk(&out[0]);
    const size_t r = length_ % kBlock;
    length_ -= r;
    return r;
  }

  /// A full block while one remains, else the tail.
  std::optional<size_t> next_full_or_tail(Block& out) {
    if (length_ >= kBlock) return next_block(out);
    return tail_block(out);
  }

  /// Values not yet handed out.
  size_t length() const { return length_; }
  size_t num_bits() const { return num_bits_; }
  /// Bytes of one packed block (at least 1).
  size_t block_bytes() const { return block_bytes_; }
  /// The packed bytes not yet consumed.
  std::span<const uint8_t> packed() const { return packed_; }

 private:
  BitpackedDecoder(std::span<const uint8_t> packed, size_t num_bits, size_t length)
      : packed_(packed),
        block_bytes_(std::max<size_t>(1, num_bits * sizeof(T))),
        num_bits_(num_bits),
        length_(length) {}

  static ParquetResult<BitpackedDecoder> create_checked(std::span<const uint8_t> packed,
                                                        size_t num_bits, size_t length) {
    if (num_bits > kBlock) {
      return ParquetFormatError::out_of_spec(
          fmt::format("Bitpacking of {}-bit values with a number of bits {} is not possible",
                      kBlock, num_bits));
    }
    // 128-bit arithmetic: a declared length near 2^64 must not wrap the product.
    const unsigned __int128 bits = (unsigned __int128)length * num_bits;
    if ((unsigned __int128)packed.size() * 8 < bits) {
      return ParquetFormatError::out_of_spec(
          fmt::format("Unpacking {} items with a number of bits {} requires at least {} bytes.",
                      length, num_bits, uint64_t((bits + 7) / 8)));
    }
    return BitpackedDecoder(packed, num_bits, length);
  }

  void unpack_chunk(T* out) {
    const size_t take = std::min(packed_.size(), block_bytes_);
    std::span<const uint8_t> chunk = packed_.first(take);
    packed_ = packed_.subspan(take);
    if (take < kBlock * num_bits_ / 8) {
      uint8_t scratch[sizeof(T) * kBlock] = {};
      std::memcpy(scratch, chunk.data(), take);
      unpack(std::span<const uint8_t>(scratch, sizeof scratch), out);
    } else {
      unpack(chunk, out);
    }
  }

  void unpack(std::span<const uint8_t> in, T* out) const {
    if constexpr (sizeof(T) == 2) {
      unpack16_to(in, out, num_bits_);
    } else if constexpr (sizeof(T) == 4) {
      unpack32_to(in, out, num_bits_);
    } else {
      unpack64_to(in, out, num_bits_);
    }
  }

  std::span<const uint8_t> packed_;
  size_t block_bytes_;
  size_t num_bits_;
  size_t length_;
};

}  // namespace vexil::parquet
