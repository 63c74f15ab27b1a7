/// Word-at-a-time searches for the few bytes that structure CSV text (separator, quote, line end).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexil::io::detail {

inline constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr uint64_t kOnes = 0x0101010101010101ULL;

/// Returns a word with 0x80 in exactly the bytes of `x` that are zero (no false positives, unlike
/// the shorter borrow trick, so the lowest set bit is always a true match).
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

/// Returns the bitmask of the 64 bytes at `p` equal to `a` (bit i for p[i]); 64 bytes must be
/// readable.
inline uint64_t match_mask64(const uint8_t* p, uint8_t a) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  auto part = [&](int i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, va)))} << (16 * i);
  };
  return part(0) | part(1) | part(2) | part(3);
#else
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i) m |= uint64_t{p[i] == a} << i;
  return m;
#endif
}

/// Returns the bitmask of the 64 bytes at `p` equal to `a` or `b`; 64 bytes must be readable.
inline uint64_t match_mask64(const uint8_t* p, uint8_t a, uint8_t b) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  auto part = [&](int i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(x, va), _mm_cmpeq_epi8(x, vb));
    return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(hit))} << (16 * i);
  };
  return part(0) | part(1) | part(2) | part(3);
#else
  uint64_t m = 0;
  for (int i = 0; i < 64; ++i) m |= uint64_t{p[i] == a || p[i] == b} << i;
  return m;
#endif
}

/// Writes the bitmasks of the 64 bytes at `p` equal to `a` and to `b` (one pass over the bytes).
inline void match_masks64(const uint8_t* p, uint8_t a, uint8_t b, uint64_t& ma, uint64_t& mb) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  uint64_t ra = 0, rb = 0;
  auto part = [&](int i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    ra |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, va)))} << (16 * i);
    rb |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vb)))} << (16 * i);
  };
  part(0);
  part(1);
  part(2);
  part(3);
  ma = ra;
  mb = rb;
#else
  ma = match_mask64(p, a);
  mb = match_mask64(p, b);
#endif
}

/// Writes the bitmasks of the 64 bytes at `p` equal to `a`, to `b` and to `c` (one pass).
inline void match_masks64(const uint8_t* p, uint8_t a, uint8_t b, uint8_t c, uint64_t& ma,
                          uint64_t& mb, uint64_t& mc) {
#if defined(__SSE2__)
  const __m128i va = _mm_set1_epi8(static_cast<char>(a));
  const __m128i vb = _mm_set1_epi8(static_cast<char>(b));
  const __m128i vc = _mm_set1_epi8(static_cast<char>(c));
  uint64_t ra = 0, rb = 0, rc = 0;
  auto part = [&](int i) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    ra |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, va)))} << (16 * i);
    rb |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vb)))} << (16 * i);
    rc |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(x, vc)))} << (16 * i);
  };
  part(0);
  part(1);
  part(2);
  part(3);
  ma = ra;
  mb = rb;
  mc = rc;
#else
  match_masks64(p, a, b, ma, mb);
  mc = match_mask64(p, c);
#endif
}

/// Returns true when any of the 64 bytes at `p` is 0x80 or above (not ASCII).
inline bool any_high_bit64(const uint8_t* p) {
#if defined(__SSE2__)
  auto at = [&](int i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)); };
  const __m128i x = _mm_or_si128(_mm_or_si128(at(0), at(1)), _mm_or_si128(at(2), at(3)));
  return _mm_movemask_epi8(x) != 0;
#else
  uint64_t acc = 0;
  for (int i = 0; i < 8; ++i) acc |= load_le(p + 8 * i);
  return (acc & 0x8080808080808080ULL) != 0;
#endif
}

/// Returns the number of set bits, inline: without a popcount instruction in the target (baseline
/// x86-64) std::popcount is a library call.
inline uint64_t popcount64(uint64_t x) {
#if defined(__POPCNT__)
  return static_cast<uint64_t>(std::popcount(x));
#else
  x -= (x >> 1) & 0x5555555555555555ULL;
  x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return (x * 0x0101010101010101ULL) >> 56;
#endif
}

/// Returns the bits of the first `n` (< 64) positions.
inline uint64_t low_bits(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

/// Copies the `n` (< 64) bytes at `p` into a 64-byte block, so the mask functions never read past
/// the input; the caller masks the result with `low_bits(n)`.
struct TailBlock {
  alignas(16) uint8_t bytes[64];
  TailBlock(const uint8_t* p, size_t n) {
    std::memset(bytes, 0, sizeof bytes);
    if (n != 0) std::memcpy(bytes, p, n);
  }
};

/// Returns the running parity of `x`: bit i is the XOR of bits 0..i (the in-quotes state after
/// each byte when `x` marks quote bytes).
inline uint64_t prefix_xor(uint64_t x) {
  x ^= x << 1;
  x ^= x << 2;
  x ^= x << 4;
  x ^= x << 8;
  x ^= x << 16;
  x ^= x << 32;
  return x;
}

/// Finds the next separator or line-end byte from any position of a range, keeping the bitmask
/// of the current 64-byte block so consecutive short fields cost a mask test each. Positions may
/// jump forward (past a quoted field or a skipped line); quotes are not interpreted.
class StopScanner {
 public:
  StopScanner(const uint8_t* begin, const uint8_t* end, uint8_t sep, uint8_t eol)
      : block_(begin), end_(end), sep_(sep), eol_(eol) {
    load();
  }

  /// Returns the first position in [p, end) holding the separator or the line end, or end.
  /// `p` must not be before the previous call's `p`.
  [[gnu::always_inline]] const uint8_t* next(const uint8_t* p) {
    while (true) {
      const size_t off = static_cast<size_t>(p - block_);
      if (off < 64) {
        const uint64_t m = mask_ & (~uint64_t{0} << off);
        if (m != 0) return block_ + std::countr_zero(m);
        if (static_cast<size_t>(end_ - block_) <= 64) return end_;
        p = block_ + 64;
      } else if (p >= end_) {
        return end_;
      }
      block_ = p;
      load();
    }
  }

 private:
  // Inline, so the scanner's fields stay in registers of the line loop instead of memory.
  [[gnu::always_inline]] void load() {
    const size_t n = static_cast<size_t>(end_ - block_);
    mask_ = n >= 64 ? match_mask64(block_, sep_, eol_) : tail_mask(block_, n, sep_, eol_);
  }
  // The last partial block, once per range: kept out of line so the scanner's state stays in
  // registers in the line loop.
  [[gnu::noinline]] static uint64_t tail_mask(const uint8_t* p, size_t n, uint8_t a, uint8_t b) {
    const TailBlock tail(p, n);
    return match_mask64(tail.bytes, a, b) & low_bits(n);
  }

  const uint8_t* block_;
  const uint8_t* end_;
  uint64_t mask_ = 0;
  uint8_t sep_, eol_;
};

}  // namespace vexil::io::detail
