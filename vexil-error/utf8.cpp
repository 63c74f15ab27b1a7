/// UTF-8 validation with an ASCII fast path eight bytes at a time.
#include "vexil-error/utf8.h"

#include <cstring>

namespace vexil {

// Validates UTF-8 in two ways: is_valid_utf8 decodes each sequence and checks its value, while
// utf8_first_error locates the first bad sequence through the byte ranges in utf8_sequence_length.
// Both advance by whole sequences, so each pass starts on a boundary.
bool is_valid_utf8(const uint8_t* s, size_t n) {
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      uint64_t w;
      std::memcpy(&w, s + i, 8);
      if ((w & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    uint8_t c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t need;
    uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      need = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      need = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      need = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    // i + need is the index of the last continuation byte, so it must lie below n.
    if (i + need >= n) return false;
    for (size_t k = 1; k <= need; ++k) {
      uint8_t d = s[i + k];
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // Smallest value allowed per continuation count, which rejects overlongs: C0 AF decodes to
    // 0x2F, below 0x80.
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += need + 1;
  }
  return true;
}

size_t utf8_sequence_length(const uint8_t* p, size_t n, size_t& bad, bool* truncated) {
  uint8_t b0 = p[0];
  bad = 1;
  if (truncated != nullptr) *truncated = false;
  if (b0 < 0x80) return 1;
  size_t need;
  // Only the second byte's range ever narrows: 0xE0 and 0xF0 raise lo against overlongs, 0xED
  // lowers hi against surrogates, and 0xF4 caps the maximum.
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
    // Counts the accepted prefix: E2 82 41 fails at the third byte with bad at 2.
    bad = i + 1;
  }
  return need;
}

Utf8Check utf8_first_error(const uint8_t* p, size_t n) {
  size_t i = 0;
  while (i < n) {
    size_t bad;
    bool truncated;
    size_t len = utf8_sequence_length(p + i, n - i, bad, &truncated);
    if (len == 0) return {false, i, truncated ? 0 : bad};
    i += len;
  }
  return {true, n, 0};
}

}  // namespace vexil
