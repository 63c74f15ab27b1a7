/// Lossy UTF-8 decoding: valid sequences are copied, each maximal invalid subpart becomes U+FFFD
/// (or its bytes escaped).
#include "vexil-utils/utf8_lossy.h"

#include "vexil-error/utf8.h"

namespace vexil {

std::string utf8_lossy(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    size_t bad;
    size_t len = utf8_sequence_length(p, n, bad);
    if (len > 0) {
      out.append(reinterpret_cast<const char*>(p), len);
      p += len;
      n -= len;
    } else {
      out += "\xEF\xBF\xBD";
      // `bad` covers the lead byte and the continuation bytes that were valid before the failure.
      p += bad;
      n -= bad;
    }
  }
  return out;
}

std::string utf8_escaped(std::span<const uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size());
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    size_t bad;
    size_t len = utf8_sequence_length(p, n, bad);
    if (len > 0) {
      out.append(reinterpret_cast<const char*>(p), len);
    } else {
      len = bad;
      for (size_t i = 0; i < bad; ++i) {
        out += "\\x";
        out += kHex[p[i] >> 4];
        out += kHex[p[i] & 0xF];
      }
    }
    p += len;
    n -= len;
  }
  return out;
}

}  // namespace vexil
