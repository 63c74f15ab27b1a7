/// Varint reading over in-memory bytes.
#include "vexil-parquet-format/thrift/varint/decode.h"

namespace vexil::parquet::format {

ThriftResult<uint64_t> read_varint(std::span<const uint8_t> bytes, size_t& pos, int max_bytes) {
  uint64_t value = 0;
  for (int i = 0; i < max_bytes; ++i) {
    if (pos >= bytes.size()) return ThriftError::transport(TransportErrorKind::EndOfFile, "Reached EOF");
    const uint8_t b = bytes[pos++];
    // Groups beyond bit 63 (only reachable with a tenth byte) are dropped.
    if (7 * i < 64) value |= uint64_t(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) return value;
  }
  if (pos >= bytes.size()) return ThriftError::transport(TransportErrorKind::EndOfFile, "Reached EOF");
  ++pos;
  return ThriftError::transport(TransportErrorKind::Generic, "Unterminated varint");
}

}  // namespace vexil::parquet::format
