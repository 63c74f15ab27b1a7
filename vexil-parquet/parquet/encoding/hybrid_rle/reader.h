/// Reading the RLE / bit-packing hybrid encoding run by run.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <variant>

#include "vexil-parquet/parquet/encoding/bitpacked/decoder.h"
#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

/// One value repeated `length` times (the length may be 0).
struct RepeatedRun {
  uint32_t value = 0;
  uint64_t length = 0;
};

/// A run: repeated, or bit-packed with a decoder over exactly the run's bytes.
using HybridRleRun = std::variant<RepeatedRun, BitpackedDecoder<uint32_t>>;

/// A cursor over hybrid-encoded values (dictionary indices, levels, booleans). A plain value of
/// four words: copy it to look ahead. The bytes are borrowed and must outlive the reader.
///
/// Runs are clipped to the values left; the reader ends when that count reaches 0 or when the
/// bytes run out, whichever is first (a shortage is the caller's to report, or use `gather`).
class HybridRleReader {
 public:
  /// Width of the widest values a reader unpacks (its runs decode to 32-bit values).
  static constexpr uint64_t kMaxBitWidth = 32;

  /// Returns a reader of `num_values` values of `bit_width` bits, or OutOfSpec when the width
  /// exceeds 32 (a page's first byte names the width, so any byte value can arrive here).
  static ParquetResult<HybridRleReader> try_new(std::span<const uint8_t> bytes, uint64_t bit_width,
                                                uint64_t num_values);

  /// Returns the next run, nothing at the end, or OutOfSpec "Not enough bytes for RLE encoded
  /// data" when a repeated run's value is cut off.
  ParquetResult<std::optional<HybridRleRun>> next_run();
  /// Consumes the next run as `next_run` does and returns how many values it covers, without
  /// unpacking it.
  ParquetResult<std::optional<uint64_t>> skip_run();
  /// Lowers the values left to at most `n`.
  void limit(uint64_t n) { values_left_ = std::min(values_left_, n); }

  /// Decodes the next `out.size()` values or fails with OutOfSpec "Bitpacked Hybrid-RLE ran out
  /// before all values were served" when the stream ends first. The reader is left after the last
  /// run it touched: values of that run beyond `out` are dropped, so callers gather a stream in
  /// one call (or in pieces that end on run boundaries).
  ParquetResult<void> gather(std::span<uint32_t> out);

  std::span<const uint8_t> bytes() const { return bytes_; }
  uint64_t bit_width() const { return bit_width_; }
  uint64_t values_left() const { return values_left_; }

 private:
  HybridRleReader(std::span<const uint8_t> bytes, uint64_t bit_width, uint64_t num_values)
      : bytes_(bytes), bit_width_(bit_width), values_left_(num_values) {}

  std::span<const uint8_t> bytes_;
  uint64_t bit_width_;
  uint64_t values_left_;
};

/// OutOfSpec "Bitpacked Hybrid-RLE ran out before all values were served".
ParquetFormatError hybrid_rle_ran_out();

}  // namespace vexil::parquet
