/// ULEB128 and zigzag: the variable-length integers of the Parquet encodings.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace vexil::parquet {

/// Writes `value` as ULEB128 into `out` (at least 10 bytes, else a panic) and returns the number
/// of bytes written (1 to 10).
size_t uleb128_encode(uint64_t value, std::span<uint8_t> out);

/// Returns the zigzag mapping of `value` written as ULEB128 in a 10-byte array (unused bytes 0)
/// and the number of bytes used.
std::pair<std::array<uint8_t, 10>, size_t> zigzag_uleb128_encode(int64_t value);

/// Maps a signed value to the unsigned zigzag form: 0, -1, 1, -2 become 0, 1, 2, 3.
constexpr uint64_t zigzag_encode(int64_t v) { return (uint64_t(v) << 1) ^ uint64_t(v >> 63); }
/// Inverts `zigzag_encode`.
constexpr int64_t zigzag_decode_u64(uint64_t n) { return int64_t((n >> 1) ^ (0 - (n & 1))); }

/// Reads a ULEB128 number from the front of `bytes` and drops the bytes read. Reading stops after
/// the first byte without the continuation bit or when the bytes end, which is not an error: the
/// groups read so far are the value. Groups beyond 64 bits are consumed and ignored.
inline uint64_t uleb128_take(std::span<const uint8_t>& bytes) {
  uint64_t value = 0;
  size_t i = 0;
  for (; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    const size_t shift = 7 * i;
    if (shift < 64) value |= uint64_t(b & 0x7F) << shift;
    if ((b & 0x80) == 0) {
      ++i;
      break;
    }
  }
  bytes = bytes.subspan(i);
  return value;
}

/// As `uleb128_take`, but reports whether a terminating byte was found.
inline bool uleb128_take_complete(std::span<const uint8_t>& bytes, uint64_t& value) {
  value = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t b = bytes[i];
    if (7 * i < 64) value |= uint64_t(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      bytes = bytes.subspan(i + 1);
      return true;
    }
  }
  bytes = {};
  return false;
}

}  // namespace vexil::parquet
