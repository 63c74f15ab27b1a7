/// Decoding of the DELTA_BINARY_PACKED encoding into signed 64-bit values.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

/// A cursor over one DELTA_BINARY_PACKED stream (a page's values, or the lengths in front of a
/// byte-array page). The bytes are borrowed and must outlive the decoder.
///
/// Construction checks the header and walks every block once: the bit widths of the miniblocks
/// that hold values and the bytes of their bodies are checked against the bytes present, and the
/// end of the stream is found (`rest`). Decoding then meets no malformed input. Sums wrap in two's
/// complement, as the encoding defines.
class DeltaBitpackedDecoder {
 public:
  /// Returns a decoder over `bytes`, or OutOfSpec for a cut header, a header whose block layout
  /// is not valid, missing bit widths, a width above 64 or missing miniblock bytes.
  static ParquetResult<DeltaBitpackedDecoder> try_new(std::span<const uint8_t> bytes);

  /// Appends up to `n` values (all that remain when fewer) to `target`.
  ParquetResult<void> gather_n(std::vector<int64_t>& target, uint64_t n);
  /// Returns every value still to come.
  ParquetResult<std::vector<int64_t>> collect_all();
  /// Returns the next value, or nothing at the end.
  ParquetResult<std::optional<int64_t>> next();

  /// Values still to come.
  uint64_t remaining() const { return left_in_block_ + left_after_block_; }
  /// The bytes after the encoded stream.
  std::span<const uint8_t> rest() const { return rest_; }

  uint64_t block_size() const { return block_size_; }
  uint64_t miniblocks_per_block() const { return miniblocks_; }
  uint64_t total_count() const { return total_; }

 private:
  DeltaBitpackedDecoder() = default;

  // Writes the next min(n, remaining) values to `out` and returns how many.
  ParquetResult<uint64_t> take(int64_t* out, uint64_t n);
  // Reads the next block's min delta and bit widths.
  ParquetResult<void> consume_block();
  // Makes the next miniblock of the current block current.
  ParquetResult<void> start_miniblock();
  // Refills the delta buffer from the current miniblock.
  void refill();

  std::span<const uint8_t> values_;  // next block header or miniblock body
  std::span<const uint8_t> widths_;  // bit widths of the current block's remaining used miniblocks
  std::span<const uint8_t> mini_;    // unread bytes of the current miniblock's body
  uint64_t mini_width_ = 0;
  uint64_t mini_left_ = 0;  // deltas of the current miniblock not yet in the buffer
  uint64_t buffer_[64] = {};
  uint32_t buf_pos_ = 0, buf_len_ = 0;
  uint64_t min_delta_ = 0;
  uint64_t left_in_block_ = 0;
  uint64_t left_after_block_ = 0;
  uint64_t block_size_ = 0;
  uint64_t miniblocks_ = 0;
  uint64_t vpm_ = 0;
  uint64_t total_ = 0;
  uint64_t last_ = 0;
  bool first_pending_ = false;
  std::span<const uint8_t> rest_;
};

}  // namespace vexil::parquet
