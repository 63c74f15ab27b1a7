/// Cutting bit ranges into aligned words, and the bulk population count behind every unset-bit count.
#include "vexil-arrow/bitmap/aligned.h"

#include <cstring>

#include "vexil-error/panic.h"

namespace vexil::arrow {

AlignedBitWords aligned_bit_words_new(BitBytes bytes, uint64_t offset, uint64_t length) {
  AlignedBitWords out;
  if (length == 0) return out;
  VEXIL_ASSERT(bytes.size() * 8 >= offset + length, "assertion failed: bytes.len() * 8 >= offset + len");
  const uint8_t* p = bytes.data() + offset / 8;
  size_t left = bytes.size() - offset / 8;
  const uint64_t bit = offset % 8;

  if (bit + length <= 64) {
    uint64_t w = load_padded_le(p, left < 8 ? left : 8);
    out.prefix = (w >> bit) & low_mask(length);
    out.prefix_len = static_cast<uint32_t>(length);
    return out;
  }

  // Bytes up to the next 8-byte boundary form the prefix; an aligned start with a bit offset takes a whole word.
  size_t a = static_cast<size_t>((8 - (reinterpret_cast<uintptr_t>(p) & 7)) & 7);
  size_t prefix_bytes = (a * 8 < bit) ? 8 : a;
  uint64_t cap = 8 * prefix_bytes - bit;
  uint64_t prefix_len = length < cap ? length : cap;
  uint64_t rest = length - prefix_len;
  out.prefix_len = static_cast<uint32_t>(prefix_len);
  out.prefix = prefix_bytes == 0 ? 0 : (load_padded_le(p, prefix_bytes) >> bit) & low_mask(prefix_len);
  out.bulk = p + prefix_bytes;
  out.bulk_len = rest / 64;
  out.suffix_len = static_cast<uint32_t>(rest % 64);
  if (out.suffix_len != 0) {
    const uint8_t* s = out.bulk + 8 * out.bulk_len;
    size_t s_left = left - prefix_bytes - 8 * out.bulk_len;
    out.suffix = load_padded_le(s, s_left < 8 ? s_left : 8) & low_mask(out.suffix_len);
  }
  return out;
}

namespace {

uint64_t popcount_words_portable(const uint8_t* p, uint64_t n) {
  // Four independent accumulators keep the bit arithmetic pipelined; the compiler vectorises the loop.
  uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  uint64_t k = 0;
  for (; k + 4 <= n; k += 4) {
    c0 += popcount64(load_u64_le(p + 8 * k));
    c1 += popcount64(load_u64_le(p + 8 * k + 8));
    c2 += popcount64(load_u64_le(p + 8 * k + 16));
    c3 += popcount64(load_u64_le(p + 8 * k + 24));
  }
  for (; k < n; ++k) c0 += popcount64(load_u64_le(p + 8 * k));
  return c0 + c1 + c2 + c3;
}

#if defined(__x86_64__) && !defined(__POPCNT__)
__attribute__((target("popcnt"))) uint64_t popcount_words_popcnt(const uint8_t* p, uint64_t n) {
  uint64_t c0 = 0, c1 = 0, c2 = 0, c3 = 0;
  uint64_t k = 0;
  for (; k + 4 <= n; k += 4) {
    c0 += static_cast<uint64_t>(__builtin_popcountll(load_u64_le(p + 8 * k)));
    c1 += static_cast<uint64_t>(__builtin_popcountll(load_u64_le(p + 8 * k + 8)));
    c2 += static_cast<uint64_t>(__builtin_popcountll(load_u64_le(p + 8 * k + 16)));
    c3 += static_cast<uint64_t>(__builtin_popcountll(load_u64_le(p + 8 * k + 24)));
  }
  for (; k < n; ++k) c0 += static_cast<uint64_t>(__builtin_popcountll(load_u64_le(p + 8 * k)));
  return c0 + c1 + c2 + c3;
}

using PopcountFn = uint64_t (*)(const uint8_t*, uint64_t);

PopcountFn pick_popcount() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("popcnt") ? popcount_words_popcnt : popcount_words_portable;
}
#endif

}  // namespace

uint64_t popcount_words(const uint8_t* p, uint64_t n) {
#if defined(__x86_64__) && !defined(__POPCNT__)
  // Chosen once; a plain function-local static is fine since picking cannot fail.
  static const PopcountFn fn = pick_popcount();
  return fn(p, n);
#else
  return popcount_words_portable(p, n);
#endif
}

}  // namespace vexil::arrow
