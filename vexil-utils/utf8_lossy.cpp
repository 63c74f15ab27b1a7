/// Lossy UTF-8 decoding: valid sequences are copied, each maximal invalid subpart becomes U+FFFD.
#include "vexil-utils/utf8_lossy.h"

namespace vexil {

namespace {

// Returns the length of the valid sequence at `p` (0 when invalid) and sets `bad` to the length of
// the maximal invalid subpart to replace.
size_t valid_seq_len(const uint8_t* p, size_t n, size_t& bad, bool* truncated = nullptr) {
  uint8_t b0 = p[0];
  bad = 1;
  if (truncated != nullptr) *truncated = false;
  if (b0 < 0x80) return 1;
  size_t need;
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i < need; ++i) {
    if (i >= n) {
      if (truncated != nullptr) *truncated = true;
      return 0;
    }
    uint8_t c = p[i];
    uint8_t l = i == 1 ? lo : 0x80, h = i == 1 ? hi : 0xBF;
    if (c < l || c > h) return 0;
    bad = i + 1;
  }
  return need;
}

}  // namespace

std::string utf8_lossy(std::span<const uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  const uint8_t* p = bytes.data();
  size_t n = bytes.size();
  while (n > 0) {
    size_t bad;
    size_t len = valid_seq_len(p, n, bad);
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

Utf8Check utf8_first_error(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t bad;
    bool truncated;
    size_t len = valid_seq_len(p + i, n - i, bad, &truncated);
    if (len == 0) return {false, i, truncated ? 0 : bad};
    i += len;
  }
  return {true, n, 0};
}

}  // namespace vexil
