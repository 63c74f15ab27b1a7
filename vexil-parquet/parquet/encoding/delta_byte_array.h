/// Decoding of DELTA_BYTE_ARRAY (front-coded) byte strings, one value at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vexil-parquet/parquet/encoding/delta_bitpacked/decoder.h"
#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

/// A cursor over one page's DELTA_BYTE_ARRAY values: a stream of prefix lengths, a stream of
/// suffix lengths, then the suffixes. Every value is the first `prefix` bytes of the previous
/// value followed by its suffix. The page bytes are borrowed; the previous value is owned.
class DeltaByteArrayDecoder {
 public:
  /// Builds the two length decoders over `values`; their errors are returned unchanged.
  static ParquetResult<DeltaByteArrayDecoder> try_new(std::span<const uint8_t> values);

  /// Returns the next value as a new byte vector, nothing when the page holds no more, or
  /// OutOfSpec for a malformed length stream or lengths that do not fit the previous value or
  /// the suffix bytes (nothing outside the page or the previous value is read).
  ParquetResult<std::optional<std::vector<uint8_t>>> next();

  /// Values still to come (counted by the prefix-length stream).
  uint64_t remaining() const { return prefix_lengths_.remaining(); }
  /// The concatenated suffix bytes of the page.
  std::span<const uint8_t> suffix_bytes() const { return suffix_bytes_; }

 private:
  DeltaByteArrayDecoder(DeltaBitpackedDecoder p, DeltaBitpackedDecoder s,
                        std::span<const uint8_t> b)
      : prefix_lengths_(std::move(p)), suffix_lengths_(std::move(s)), suffix_bytes_(b) {
    last_value_.reserve(32);
  }

  std::vector<uint8_t> last_value_;
  DeltaBitpackedDecoder prefix_lengths_;
  DeltaBitpackedDecoder suffix_lengths_;
  std::span<const uint8_t> suffix_bytes_;
  uint64_t suffix_offset_ = 0;
};

}  // namespace vexil::parquet
