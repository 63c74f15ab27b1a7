/// Decoding of BYTE_STREAM_SPLIT values: K byte streams of N bytes gathered back into N values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "vexil-parquet/parquet/error.h"

namespace vexil::parquet {

/// A cursor over one page's BYTE_STREAM_SPLIT value section (borrowed, not copied). Byte k of
/// value i lies at k * N + i. Values are gathered one at a time into an 8-byte scratch.
class ByteStreamSplitDecoder {
 public:
  static constexpr size_t kMaxElementSize = 8;

  /// Returns a decoder of values of `element_size` bytes (1 to 8), or OutOfSpec for a larger
  /// size or a section whose length is not a multiple of it.
  static ParquetResult<ByteStreamSplitDecoder> try_new(std::span<const uint8_t> values,
                                                       size_t element_size);

  /// Gathers the next value into the scratch; false when every value has been taken.
  bool advance() {
    if (position_ == count_) return false;
    for (size_t k = 0; k < element_size_; ++k) scratch_[k] = values_[k * count_ + position_];
    ++position_;
    return true;
  }

  /// The bytes of the value gathered last, little-endian (zeros before the first advance).
  std::span<const uint8_t> current_value() const { return {scratch_, element_size_}; }

  /// Writes the next `n` values (at most the values left) to `out`, `element_size` bytes each,
  /// and returns how many were written.
  size_t gather(uint8_t* out, size_t n) {
    n = std::min(n, count_ - position_);
    for (size_t i = 0; i < n; ++i) {
      for (size_t k = 0; k < element_size_; ++k) {
        out[i * element_size_ + k] = values_[k * count_ + position_ + i];
      }
    }
    position_ += n;
    return n;
  }

  /// Number of values of the section (N).
  size_t len() const { return count_; }
  size_t position() const { return position_; }
  size_t element_size() const { return element_size_; }

 private:
  ByteStreamSplitDecoder(std::span<const uint8_t> values, size_t element_size)
      : values_(values), count_(values.size() / element_size), element_size_(element_size) {}

  std::span<const uint8_t> values_;
  uint8_t scratch_[kMaxElementSize] = {};
  size_t count_;
  size_t position_ = 0;
  size_t element_size_;
};

}  // namespace vexil::parquet
