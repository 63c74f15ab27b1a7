/// Lossy UTF-8 decoding: valid sequences are copied, each maximal invalid subpart becomes U+FFFD
/// (or its bytes escaped).
#include "vexil-utils/utf8_lossy.h"

#include "vexil-error/utf8.h"

namespace vexil {

namespace {

// Copies the valid sequences of `bytes` and hands each maximal invalid subpart to `on_bad`.
template <class OnBad>
std::string copy_valid(std::span<const uint8_t> bytes, OnBad on_bad) {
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
      // `bad` covers the lead byte and the continuation bytes that were valid before the failure.
      on_bad(out, p, bad);
      len = bad;
    }
    p += len;
    n -= len;
  }
  return out;
}

}  // namespace

std::string utf8_lossy(std::span<const uint8_t> bytes) {
  return copy_valid(bytes, [](std::string& out, const uint8_t*, size_t) { out += "\xEF\xBF\xBD"; });
}

std::string utf8_escaped(std::span<const uint8_t> bytes) {
  return copy_valid(bytes, [](std::string& out, const uint8_t* p, size_t bad) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < bad; ++i) {
      out += "\\x";
      out += kHex[p[i] >> 4];
      out += kHex[p[i] & 0xF];
    }
  });
}

}  // namespace vexil
