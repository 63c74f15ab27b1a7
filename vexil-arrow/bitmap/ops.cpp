/// Word-wise Bitmap kernels with constant-operand short-cuts, counting folds and optional-validity helpers.
#include "vexil-arrow/bitmap/ops.h"

#include <fmt/format.h>

#include "vexil-error/panic.h"

namespace vexil::arrow {

// Combines and counts bitmaps 64 bits at a time, mostly by passing a word lambda to the
// bitmap_binary and bitmap_ternary templates. Some kernels first look at the unset counts and
// return a constant bitmap, and those paths must compare lengths themselves because they bypass
// the templates. Results may carry arbitrary bits past their length, so the counting folds mask
// the last word before popcount. The validity helpers sit on top, resolving absent operands before
// they call a kernel.
void assert_equal_lengths(uint64_t left, uint64_t right) {
  if (left != right) [[unlikely]] {
    panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", left, right));
  }
}

Bitmap bitmap_and(const Bitmap& a, const Bitmap& b) {
  // Also true for an empty operand, where both sides are 0; the length check then still rejects a
  // non-empty partner.
  if (a.unset_bits() == a.len() || b.unset_bits() == b.len()) {
    assert_equal_lengths(a.len(), b.len());
    return bitmap_new_zeroed(a.len());
  }
  return bitmap_binary(a, b, [](uint64_t x, uint64_t y) { return x & y; });
}

Bitmap bitmap_or(const Bitmap& a, const Bitmap& b) {
  if (a.unset_bits() == 0 || b.unset_bits() == 0) {
    assert_equal_lengths(a.len(), b.len());
    return bitmap_new_all_set(a.len());
  }
  return bitmap_binary(a, b, [](uint64_t x, uint64_t y) { return x | y; });
}

Bitmap bitmap_xor(const Bitmap& a, const Bitmap& b) {
  const uint64_t ca = a.unset_bits();
  const uint64_t cb = b.unset_bits();
  // Equal counts alone do not prove that `a` is all unset: 64 unset bits out of 100 would match a
  // 64-bit all-unset `b`. The length assertion inside settles it.
  if ((ca == cb && cb == b.len()) || (ca == 0 && cb == 0)) {
    assert_equal_lengths(a.len(), b.len());
    return bitmap_new_zeroed(b.len());
  }
  if ((ca == 0 && cb == b.len()) || (ca == a.len() && cb == 0)) {
    assert_equal_lengths(a.len(), b.len());
    return bitmap_new_all_set(a.len());
  }
  return bitmap_binary(a, b, [](uint64_t x, uint64_t y) { return x ^ y; });
}

Bitmap bitmap_and_not(const Bitmap& a, const Bitmap& b) {
  return bitmap_binary(a, b, [](uint64_t x, uint64_t y) { return x & ~y; });
}

// Inverting `y` also sets bits past the length in the last word, so readers of the result must
// stop at its length.
Bitmap bitmap_or_not(const Bitmap& a, const Bitmap& b) {
  return bitmap_binary(a, b, [](uint64_t x, uint64_t y) { return x | ~y; });
}

Bitmap bitmap_xnor(const Bitmap& a, const Bitmap& b) {
  return bitmap_binary(a, b, [](uint64_t x, uint64_t y) { return ~(x ^ y); });
}

Bitmap bitmap_and3(const Bitmap& a, const Bitmap& b, const Bitmap& c) {
  return bitmap_ternary(a, b, c, [](uint64_t x, uint64_t y, uint64_t z) { return x & y & z; });
}

// Writes one word more than the whole words of the input, so 70 bits give n = 1 and 16 bytes. That
// last word is written even when the length is a multiple of 64.
Bitmap bitmap_not(const Bitmap& a) {
  const uint64_t n = a.len() / 64;
  Vec<uint8_t> out = Vec<uint8_t>::with_capacity(8 * (n + 1));
  uint8_t* p = out.data();
  if (a.offset() % 8 == 0) {
    // Byte-aligned: read storage words directly, the remainder from the 0 to 8 bytes that follow.
    BitBytes all = a.storage_bytes();
    const uint8_t* src = all.data() + a.offset() / 8;
    size_t left = all.size() - static_cast<size_t>(a.offset() / 8);
    for (uint64_t k = 0; k < n; ++k) store_u64_le(p + 8 * k, ~load_u64_le(src + 8 * k));
    // At most 8 of the bytes behind the whole words are loaded, and there may be fewer, or none,
    // when the storage ends there.
    size_t rest = left - static_cast<size_t>(8 * n);
    store_u64_le(p + 8 * n, ~load_padded_le(src + 8 * n, rest < 8 ? rest : 8));
  } else {
    BitChunks c = a.chunks();
    for (uint64_t k = 0; k < n; ++k) store_u64_le(p + 8 * k, ~c.next_unchecked());
    store_u64_le(p + 8 * n, ~c.remainder());
  }
  // The words were written through the raw pointer into reserved capacity, so the size is set only
  // once they are all in place.
  out.set_len(static_cast<size_t>(8 * (n + 1)));
  return bitmap_from_bytes_unchecked(std::move(out), a.len());
}

Bitmap bitmap_select(const Bitmap& mask, const Bitmap& if_true, const Bitmap& if_false) {
  return bitmap_ternary(mask, if_true, if_false,
                        [](uint64_t m, uint64_t t, uint64_t f) { return (m & t) | (f & ~m); });
}

// Per bit, both valid gives `e`, both null gives 1 through ~(a | b), and one null gives 0.
// Whatever `e` holds under a null is ignored.
Bitmap bitmap_eq_missing_combine(const Bitmap& e, const Bitmap& l, const Bitmap& r) {
  return bitmap_ternary(e, l, r, [](uint64_t x, uint64_t a, uint64_t b) { return (x & a & b) | ~(a | b); });
}

// Mirror of the equality form: a ^ b yields 1 for exactly one null, two nulls give 0, and `x`
// counts only where both sides are valid.
Bitmap bitmap_ne_missing_combine(const Bitmap& x, const Bitmap& l, const Bitmap& r) {
  return bitmap_ternary(x, l, r, [](uint64_t d, uint64_t a, uint64_t b) { return (d & a & b) | (a ^ b); });
}

uint64_t bitmap_count_both_set(const Bitmap& a, const Bitmap& b) {
  assert_equal_lengths(a.len(), b.len());
  BitChunks ca = a.chunks();
  BitChunks cb = b.chunks();
  uint64_t total = 0;
  while (ca.chunks_left() != 0) total += popcount64(ca.next_unchecked() & cb.next_unchecked());
  return total + popcount64(ca.remainder_masked() & cb.remainder_masked());
}

// XORs the bits with themselves shifted by one position. For 0,0,1,1,0 the slices are 0,0,1,1 and
// 0,1,1,0, which differ in 2 places.
uint64_t bitmap_count_changes(const Bitmap& a) {
  // Needed before the slicing, as len - 1 would wrap around for an empty bitmap.
  if (a.len() == 0) return 0;
  Bitmap x = a.sliced_no_check(0, a.len() - 1);
  Bitmap y = a.sliced_no_check(1, a.len() - 1);
  BitChunks cx = x.chunks();
  BitChunks cy = y.chunks();
  uint64_t total = 0;
  while (cx.chunks_left() != 0) total += popcount64(cx.next_unchecked() ^ cy.next_unchecked());
  return total + popcount64((cx.remainder() ^ cy.remainder()) & low_mask(cx.remainder_len()));
}

// With `a` absent, returning `b` covers both remaining cases, a lone `b` and neither.
std::optional<Bitmap> validity_and(const std::optional<Bitmap>& a, const std::optional<Bitmap>& b) {
  if (a && b) return bitmap_and(*a, *b);
  if (a) return a;
  return b;
}

// Three present masks are combined in one pass; otherwise an absent one is dropped and the other
// two go through validity_and.
std::optional<Bitmap> validity_and3(const std::optional<Bitmap>& a, const std::optional<Bitmap>& b,
                                    const std::optional<Bitmap>& c) {
  if (a && b && c) return bitmap_and3(*a, *b, *c);
  if (!a) return validity_and(b, c);
  if (!b) return validity_and(a, c);
  return validity_and(a, b);
}

// The two absences mean different things: a missing `a` counts as all set, leaving NOT b, while a
// missing `b` removes nothing.
std::optional<Bitmap> validity_and_not(const std::optional<Bitmap>& a, const std::optional<Bitmap>& b) {
  if (a && b) return bitmap_and_not(*a, *b);
  if (a) return a;
  if (b) return bitmap_not(*b);
  return std::nullopt;
}

std::optional<Bitmap> validity_and_many(std::span<const std::optional<Bitmap>> inputs) {
  std::optional<Bitmap> acc;
  for (const auto& v : inputs) {
    if (!v) continue;
    // The first present entry becomes the accumulator, and each later one is ANDed into it. If no
    // entry is present, or the span is empty, the result stays absent.
    acc = acc ? bitmap_and(*acc, *v) : *v;
  }
  return acc;
}

}  // namespace vexil::arrow
