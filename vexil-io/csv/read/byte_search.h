/// Word-at-a-time searches for the few bytes that structure CSV text (separator, quote, line end).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

namespace vexil::io::detail {

inline constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr uint64_t kOnes = 0x0101010101010101ULL;

/// Returns a word with 0x80 in exactly the bytes of `x` that are zero (no false positives, unlike the
/// shorter borrow trick, so the lowest set bit is always a true match).
inline uint64_t zero_bytes(uint64_t x) {
  uint64_t t = (x & kLow7) + kLow7;
  return ~(t | x | kLow7);
}

inline uint64_t load_le(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

/// Returns the first position in [p, end) holding `a`, or end.
inline const uint8_t* find_byte(const uint8_t* p, const uint8_t* end, uint8_t a) {
  const void* r = std::memchr(p, a, static_cast<size_t>(end - p));
  return r ? static_cast<const uint8_t*>(r) : end;
}

/// Returns the first position in [p, end) holding `a` or `b`, or end.
inline const uint8_t* find_any2(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b) {
  const uint64_t ma = kOnes * a, mb = kOnes * b;
  while (end - p >= 8) {
    uint64_t w = load_le(p);
    uint64_t hit = zero_bytes(w ^ ma) | zero_bytes(w ^ mb);
    if (hit) return p + (std::countr_zero(hit) >> 3);
    p += 8;
  }
  for (; p < end; ++p) {
    if (*p == a || *p == b) return p;
  }
  return end;
}

/// Returns the first position in [p, end) holding `a`, `b` or `c`, or end.
inline const uint8_t* find_any3(const uint8_t* p, const uint8_t* end, uint8_t a, uint8_t b,
                                uint8_t c) {
  const uint64_t ma = kOnes * a, mb = kOnes * b, mc = kOnes * c;
  while (end - p >= 8) {
    uint64_t w = load_le(p);
    uint64_t hit = zero_bytes(w ^ ma) | zero_bytes(w ^ mb) | zero_bytes(w ^ mc);
    if (hit) return p + (std::countr_zero(hit) >> 3);
    p += 8;
  }
  for (; p < end; ++p) {
    if (*p == a || *p == b || *p == c) return p;
  }
  return end;
}

/// Returns the number of bytes in [p, end) equal to `a`.
inline uint64_t count_byte(const uint8_t* p, const uint8_t* end, uint8_t a) {
  const uint64_t ma = kOnes * a;
  uint64_t n = 0;
  while (end - p >= 8) {
    n += static_cast<uint64_t>(std::popcount(zero_bytes(load_le(p) ^ ma)));
    p += 8;
  }
  for (; p < end; ++p) n += (*p == a);
  return n;
}

}  // namespace vexil::io::detail
