/// Writing the RLE / bit-packing hybrid encoding: dictionary keys, levels and booleans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-arrow/bitmap/bitmap.h"

namespace vexil::parquet {

/// Chooses runs for a stream of values of `num_bits` bits (0 to 32) and appends them to a byte
/// vector it borrows: runs of 9 or more equal values become RLE runs, everything else bit-packed
/// runs of at most 8192 values, a literal run ahead of an RLE run always a multiple of 8 values.
/// The value count is not written. Lives for one stream; `finish` flushes it.
class HybridRleEncoder {
 public:
  /// Literal values buffered before a bit-packed run is forced out.
  static constexpr size_t kLiteralCapacity = 8192;

  HybridRleEncoder(std::vector<uint8_t>& out, uint32_t num_bits) : out_(out), num_bits_(num_bits) {}
  HybridRleEncoder(const HybridRleEncoder&) = delete;
  HybridRleEncoder& operator=(const HybridRleEncoder&) = delete;

  void push(uint32_t v) {
    if (v == previous_) {
      ++repeats_;
      if (repeats_ > 8) return;  // a long run is only counted
      // The run will leave the literals: make them whole groups, moving the run's head into them.
      if (repeats_ == 8) align_literals();
      buffer(v);
      return;
    }
    if (repeats_ >= 9) {
      end_long_run(v);
      return;
    }
    literal_len_ = buffered_;
    repeats_ = 1;
    buffer(v);
  }
  /// Pushes `n` copies of `v`; a long run costs a handful of steps, not n.
  void push_repeated(uint32_t v, uint64_t n);
  /// Writes what is pending; the encoder must not be used afterwards.
  void finish();

 private:
  void buffer(uint32_t v) {
    if (buffered_ == kLiteralCapacity) flush_full_buffer();
    literals_[buffered_++] = v;
    previous_ = v;
  }
  void align_literals();
  void end_long_run(uint32_t v);
  void flush_full_buffer();

  std::vector<uint8_t>& out_;
  uint32_t num_bits_;
  size_t buffered_ = 0;
  size_t literal_len_ = 0;
  uint64_t repeats_ = 0;
  uint32_t previous_ = 0;
  uint32_t literals_[kLiteralCapacity];
};

/// Appends one bit-packed run of `values` (1 to 8192 of them) at `num_bits`; padding slots of the
/// last group are zero.
void write_bitpacked_run_u32(std::vector<uint8_t>& out, std::span<const uint32_t> values, uint32_t num_bits);
/// Appends one RLE run: ULEB128 of count << 1, then the low ceil(num_bits / 8) bytes of `value`.
void write_rle_run_u32(std::vector<uint8_t>& out, uint64_t count, uint32_t value, uint32_t num_bits);

/// Appends the hybrid runs of `values` at `num_bits`.
void hybrid_rle_encode_u32(std::vector<uint8_t>& out, std::span<const uint32_t> values, uint32_t num_bits);

/// Appends the hybrid runs of dictionary keys taken as unsigned 32-bit numbers (narrower keys
/// zero-extended, wider ones their low 32 bits): every key, or with `validity` only the keys at
/// its set bits. One instance per key type.
template <class K>
void hybrid_rle_encode_keys(std::vector<uint8_t>& out, std::span<const K> keys, const arrow::Bitmap* validity,
                            uint32_t num_bits);

/// Appends the hybrid runs (bit width 1) of every bit of `bits`.
void hybrid_rle_encode_bools(std::vector<uint8_t>& out, const arrow::Bitmap& bits);
/// Appends the hybrid runs (bit width 1) of the bits of `values` at the set bits of `validity`.
void hybrid_rle_encode_bools_at(std::vector<uint8_t>& out, const arrow::Bitmap& values, const arrow::Bitmap& validity);

/// Appends the bits of `values` plainly, 8 a byte, the first in the lowest bit, the last byte
/// padded with zeros; with `validity` only the bits at its set bits.
void encode_bool_bitmap(std::vector<uint8_t>& out, const arrow::Bitmap& values, const arrow::Bitmap* validity);

}  // namespace vexil::parquet
