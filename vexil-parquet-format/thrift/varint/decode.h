/// Varint and zigzag reading over in-memory bytes: the one family every thrift reader uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vexil-parquet-format/thrift/errors.h"

namespace vexil::parquet::format {

/// Reads an unsigned varint of at most `max_bytes` bytes from `bytes` at `pos`, advancing `pos`
/// past every byte examined. Fails with Transport EndOfFile "Reached EOF" when the input ends
/// before or inside the varint, and with Transport Generic "Unterminated varint" (after consuming
/// one byte beyond the limit) when the limit is reached with the continuation bit still set. The
/// groups are assembled into 64 bits; callers keep the low bits of their width.
ThriftResult<uint64_t> read_varint(std::span<const uint8_t> bytes, size_t& pos, int max_bytes);

/// Returns the signed value of a zigzag-encoded number: (n >> 1) ^ -(n & 1).
constexpr int64_t zigzag_decode(uint64_t n) { return int64_t((n >> 1) ^ (0 - (n & 1))); }

/// Reads a length or count (5 bytes at most, low 32 bits).
inline ThriftResult<uint32_t> read_varint_u32(std::span<const uint8_t> bytes, size_t& pos) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint64_t v, read_varint(bytes, pos, 5));
  return uint32_t(v);
}
/// Reads a zigzag I16 (3 bytes at most, low 16 bits).
inline ThriftResult<int16_t> read_varint_i16(std::span<const uint8_t> bytes, size_t& pos) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint64_t v, read_varint(bytes, pos, 3));
  return int16_t(uint16_t(uint64_t(zigzag_decode(v))));
}
/// Reads a zigzag I32 (5 bytes at most, low 32 bits).
inline ThriftResult<int32_t> read_varint_i32(std::span<const uint8_t> bytes, size_t& pos) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint64_t v, read_varint(bytes, pos, 5));
  return int32_t(uint32_t(uint64_t(zigzag_decode(v))));
}
/// Reads a zigzag I64 (10 bytes at most; of the tenth byte only bit 63 counts).
inline ThriftResult<int64_t> read_varint_i64(std::span<const uint8_t> bytes, size_t& pos) {
  VEXIL_EXPECTED_ASSIGN_OR_RETURN(uint64_t v, read_varint(bytes, pos, 10));
  return zigzag_decode(v);
}

}  // namespace vexil::parquet::format
