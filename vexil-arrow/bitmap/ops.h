/// Bitmap combination kernels: word-wise AND/OR/XOR/NOT and friends, their folds, and optional-validity helpers.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "vexil-arrow/bitmap/bitmap.h"
#include "vexil-arrow/bitmap/chunks.h"
#include "vexil-arrow/bitmap/utils.h"
#include "vexil-arrow/vec/vec.h"
#include "vexil-error/panic.h"

namespace vexil::arrow {

/// Panics with the equality-assertion text showing both lengths unless they are equal.
void assert_equal_lengths(uint64_t left, uint64_t right);

namespace detail {
// The first byte of a Bitmap's window when the window starts on a byte boundary, else null: such windows are
// combined by plain word loads instead of the shifting chunk reader.
inline const uint8_t* byte_aligned_window(const Bitmap& b) {
  return b.offset() % 8 == 0 ? b.storage_bytes().data() + b.offset() / 8 : nullptr;
}
// Loads the last `bits` (< 64) bits of a byte-aligned window; the bits past them read as zero.
inline uint64_t load_tail_word(const uint8_t* p, uint64_t bits) {
  uint8_t buf[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  std::memcpy(buf, p, (bits + 7) / 8);
  return load_u64_le(buf);
}
}  // namespace detail

/// Returns op(a, b) word by word (a result of a's length, offset 0, count unknown). Equal lengths required.
/// `op` is any callable (uint64_t, uint64_t) -> uint64_t.
template <class Op>
Bitmap bitmap_binary(const Bitmap& a, const Bitmap& b, Op op) {
  assert_equal_lengths(a.len(), b.len());
  const uint8_t* pa = detail::byte_aligned_window(a);
  const uint8_t* pb = detail::byte_aligned_window(b);
  if (pa && pb) {
    const uint64_t n = a.len() / 64, rem = a.len() % 64;
    Vec<uint8_t> out = Vec<uint8_t>::with_capacity(8 * (n + 1));
    uint8_t* p = out.data();
    for (uint64_t k = 0; k < n; ++k) store_u64_le(p + 8 * k, op(load_u64_le(pa + 8 * k), load_u64_le(pb + 8 * k)));
    store_u64_le(p + 8 * n, rem ? op(detail::load_tail_word(pa + 8 * n, rem), detail::load_tail_word(pb + 8 * n, rem))
                                : op(0, 0));
    out.set_len(8 * (n + 1));
    return bitmap_from_bytes_unchecked(std::move(out), a.len());
  }
  BitChunks ca = a.chunks();
  BitChunks cb = b.chunks();
  const uint64_t n = ca.chunks_left();
  Vec<uint8_t> out = Vec<uint8_t>::with_capacity(8 * (n + 1));
  uint8_t* p = out.data();
  for (uint64_t k = 0; k < n; ++k) store_u64_le(p + 8 * k, op(ca.next_unchecked(), cb.next_unchecked()));
  store_u64_le(p + 8 * n, op(ca.remainder(), cb.remainder()));
  out.set_len(8 * (n + 1));
  return bitmap_from_bytes_unchecked(std::move(out), a.len());
}

/// Returns op(a, b, c) word by word; lengths of b and c must each equal a's.
template <class Op>
Bitmap bitmap_ternary(const Bitmap& a, const Bitmap& b, const Bitmap& c, Op op) {
  assert_equal_lengths(a.len(), b.len());
  assert_equal_lengths(a.len(), c.len());
  BitChunks ca = a.chunks();
  BitChunks cb = b.chunks();
  BitChunks cc = c.chunks();
  const uint64_t n = ca.chunks_left();
  Vec<uint8_t> out = Vec<uint8_t>::with_capacity(8 * (n + 1));
  uint8_t* p = out.data();
  for (uint64_t k = 0; k < n; ++k) {
    store_u64_le(p + 8 * k, op(ca.next_unchecked(), cb.next_unchecked(), cc.next_unchecked()));
  }
  store_u64_le(p + 8 * n, op(ca.remainder(), cb.remainder(), cc.remainder()));
  out.set_len(8 * (n + 1));
  return bitmap_from_bytes_unchecked(std::move(out), a.len());
}

/// Returns op(a, b, c, d) word by word; every length must equal a's.
template <class Op>
Bitmap bitmap_quaternary(const Bitmap& a, const Bitmap& b, const Bitmap& c, const Bitmap& d, Op op) {
  assert_equal_lengths(a.len(), b.len());
  assert_equal_lengths(a.len(), c.len());
  assert_equal_lengths(a.len(), d.len());
  const uint8_t* pa = detail::byte_aligned_window(a);
  const uint8_t* pb = detail::byte_aligned_window(b);
  const uint8_t* pc = detail::byte_aligned_window(c);
  const uint8_t* pd = detail::byte_aligned_window(d);
  if (pa && pb && pc && pd) {
    const uint64_t n = a.len() / 64, rem = a.len() % 64;
    Vec<uint8_t> out = Vec<uint8_t>::with_capacity(8 * (n + 1));
    uint8_t* p = out.data();
    for (uint64_t k = 0; k < n; ++k) {
      const uint64_t o = 8 * k;
      store_u64_le(p + o, op(load_u64_le(pa + o), load_u64_le(pb + o), load_u64_le(pc + o), load_u64_le(pd + o)));
    }
    const uint64_t o = 8 * n;
    store_u64_le(p + o, rem ? op(detail::load_tail_word(pa + o, rem), detail::load_tail_word(pb + o, rem),
                                 detail::load_tail_word(pc + o, rem), detail::load_tail_word(pd + o, rem))
                            : op(0, 0, 0, 0));
    out.set_len(8 * (n + 1));
    return bitmap_from_bytes_unchecked(std::move(out), a.len());
  }
  BitChunks ca = a.chunks();
  BitChunks cb = b.chunks();
  BitChunks cc = c.chunks();
  BitChunks cd = d.chunks();
  const uint64_t n = ca.chunks_left();
  Vec<uint8_t> out = Vec<uint8_t>::with_capacity(8 * (n + 1));
  uint8_t* p = out.data();
  for (uint64_t k = 0; k < n; ++k) {
    store_u64_le(p + 8 * k, op(ca.next_unchecked(), cb.next_unchecked(), cc.next_unchecked(), cd.next_unchecked()));
  }
  store_u64_le(p + 8 * n, op(ca.remainder(), cb.remainder(), cc.remainder(), cd.remainder()));
  out.set_len(8 * (n + 1));
  return bitmap_from_bytes_unchecked(std::move(out), a.len());
}

/// a AND b; all-unset operands short-cut to a zeroed result without reading bits.
Bitmap bitmap_and(const Bitmap& a, const Bitmap& b);
/// a OR b; operands without unset bits short-cut to an all-set result.
Bitmap bitmap_or(const Bitmap& a, const Bitmap& b);
/// a XOR b; constant operands short-cut.
Bitmap bitmap_xor(const Bitmap& a, const Bitmap& b);
/// a AND NOT b.
Bitmap bitmap_and_not(const Bitmap& a, const Bitmap& b);
/// a OR NOT b.
Bitmap bitmap_or_not(const Bitmap& a, const Bitmap& b);
/// NOT (a XOR b): set where the bits agree.
Bitmap bitmap_xnor(const Bitmap& a, const Bitmap& b);
/// a AND b AND c.
Bitmap bitmap_and3(const Bitmap& a, const Bitmap& b, const Bitmap& c);
/// NOT a (bits past the length unspecified).
Bitmap bitmap_not(const Bitmap& a);
/// (mask AND t) OR (f AND NOT mask): the if-then-else of bits.
Bitmap bitmap_select(const Bitmap& mask, const Bitmap& if_true, const Bitmap& if_false);
/// (e AND l AND r) OR NOT (l OR r): equality where two nulls are equal and one null is unequal.
Bitmap bitmap_eq_missing_combine(const Bitmap& e, const Bitmap& l, const Bitmap& r);
/// (x AND l AND r) OR (l XOR r): inequality where exactly one null counts as different.
Bitmap bitmap_ne_missing_combine(const Bitmap& x, const Bitmap& l, const Bitmap& r);

/// Returns the number of positions set in both (equal lengths).
uint64_t bitmap_count_both_set(const Bitmap& a, const Bitmap& b);
/// Returns the number of positions i < len - 1 where bit i differs from bit i + 1.
uint64_t bitmap_count_changes(const Bitmap& a);

/// AND of two optional validities of equal length (absent = all valid); a lone present one is shared.
std::optional<Bitmap> validity_and(const std::optional<Bitmap>& a, const std::optional<Bitmap>& b);
/// AND of three optional validities.
std::optional<Bitmap> validity_and3(const std::optional<Bitmap>& a, const std::optional<Bitmap>& b,
                                    const std::optional<Bitmap>& c);
/// a AND NOT b of optional masks: only a: a; only b: NOT b.
std::optional<Bitmap> validity_and_not(const std::optional<Bitmap>& a, const std::optional<Bitmap>& b);
/// AND of any number of optional validities of equal length; one present entry is shared as it is.
std::optional<Bitmap> validity_and_many(std::span<const std::optional<Bitmap>> inputs);
inline std::optional<Bitmap> bitmap_and_many(std::span<const std::optional<Bitmap>> inputs) {
  return validity_and_many(inputs);
}

}  // namespace vexil::arrow
