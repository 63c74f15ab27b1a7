/*
 * Builds the values of a select without branching on the mask: each mask bit picks one of two bit
 * patterns for its row. The select functions check the lengths of their arrays, then give
 * `fill_by_mask_words` one callback for partial words and one for whole blocks. It walks the mask
 * in row order, and the callbacks slice the inputs at the current row and run a chunk loop over
 * `blend`. Views take the same path, with the false side's buffer indexes shifted first. Nulls
 * play no part here, and callers derive validity separately.
 */
#include "vexil-compute/if_then_else/scalar.h"

#include <bit>
#include <cstring>

#include "vexil-arrow/bitmap/aligned.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

using arrow::View;

namespace {

// Maps a byte width to the unsigned integer that `blend` works in. The primary template stays
// undefined, so a width other than 1, 2, 4, 8 or the separately handled 16 does not compile.
template <size_t W>
struct UnsignedOf;
template <>
struct UnsignedOf<1> {
  using type = uint8_t;
};
template <>
struct UnsignedOf<2> {
  using type = uint16_t;
};
template <>
struct UnsignedOf<4> {
  using type = uint32_t;
};
template <>
struct UnsignedOf<8> {
  using type = uint64_t;
};

// Returns `t` when `bit` (0 or 1) is 1, else `f`, by an and/or blend on the bit patterns: no branch
// on the mask, and a float is never loaded as a float (its payload cannot change).
template <class T>
inline T blend(uint64_t bit, T t, T f) {
  // Values of 16 bytes are blended as two 64-bit halves under one mask. Copying through memcpy
  // avoids aliasing and alignment trouble.
  if constexpr (sizeof(T) == 16) {
    uint64_t a[2], b[2];
    std::memcpy(a, &t, 16);
    std::memcpy(b, &f, 16);
    // Unsigned wraparound turns bit 1 into all ones, which keeps `a`, and bit 0 into zero, which
    // keeps `b`.
    const uint64_t m = uint64_t{0} - bit;
    a[0] = (a[0] & m) | (b[0] & ~m);
    a[1] = (a[1] & m) | (b[1] & ~m);
    T r;
    std::memcpy(&r, a, 16);
    return r;
  } else {
    using U = typename UnsignedOf<sizeof(T)>::type;
    // Types narrower than int are promoted in arithmetic, so each result is cast back to U. For
    // one byte and bit 1, 0 - 1 becomes 0xFF, and its complement must be cut back to 0x00.
    const U m = static_cast<U>(U{0} - static_cast<U>(bit));
    return std::bit_cast<T>(
        static_cast<U>((std::bit_cast<U>(t) & m) | (std::bit_cast<U>(f) & static_cast<U>(~m))));
  }
}

[[noreturn]] void same_length_failed() { panic("assertion failed: if_true.len() == out.len()"); }

// Returns the mask's length of values written by walking the mask as a prefix word, whole aligned
// words and a suffix word: `part(word, at, n, out)` fills rows [at, at + n) of a partial piece at
// `out`, `full(word, at, out)` a whole block of 64. The output is allocated once, its length set
// once.
template <class T, class Part, class Full>
arrow::Vec<T> fill_by_mask_words(const arrow::Bitmap& mask, Part&& part, Full&& full) {
  const size_t n = mask.len();
  // The rows are written through the raw pointer while the length is still unset. Prefix, bulk and
  // suffix must therefore cover all n rows before `set_len`.
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  T* o = out.data();
  const arrow::AlignedBitWords w =
      arrow::aligned_bit_words_new(mask.storage_bytes(), mask.offset(), mask.len());
  // Counts the rows already written, and is also the input position of the next word's bit 0. For
  // 150 rows with a prefix of 10, blocks start at rows 10 and 74, and a suffix of 12 starts at
  // 138.
  size_t row = 0;
  if (w.prefix_len != 0) {
    // The prefix needs no output offset because `row` is still 0. The later calls pass `o + row`,
    // as the callbacks apply `at` to the inputs only.
    part(w.prefix, row, size_t{w.prefix_len}, o);
    row += w.prefix_len;
  }
  for (uint64_t k = 0; k < w.bulk_len; ++k, row += kSelectBlock) full(w.bulk_word(k), row, o + row);
  if (w.suffix_len != 0) part(w.suffix, row, size_t{w.suffix_len}, o + row);
  out.set_len(n);
  return out;
}

}  // namespace

template <class T>
void chunk_select_values_full(uint64_t mask, std::span<const T, kSelectBlock> if_true,
                              std::span<const T, kSelectBlock> if_false,
                              std::span<T, kSelectBlock> out) {
  // Bit i, counted from the lowest, belongs to row i of the block. The fixed-size spans make the
  // iteration count a compile-time constant.
  for (size_t i = 0; i < kSelectBlock; ++i)
    out[i] = blend((mask >> i) & 1, if_true[i], if_false[i]);
}

// Handles fewer rows than a full word, and mask bits past the end are not looked at. `if_false`
// must be at least as long as `if_true`, which the caller ensures by slicing both with the same
// length. More than 64 rows would shift the mask too far.
template <class T>
void chunk_select_values_part(uint64_t mask, std::span<const T> if_true,
                              std::span<const T> if_false, std::span<T> out) {
  if (if_true.size() != out.size()) [[unlikely]]
    same_length_failed();
  const T* t = if_true.data();
  const T* f = if_false.data();
  T* o = out.data();
  for (size_t i = 0, n = if_true.size(); i < n; ++i) o[i] = blend((mask >> i) & 1, t[i], f[i]);
}

// A set bit takes the array's element and a clear bit the value. There is no mirrored loop for a
// value on the true side: the caller inverts the mask word instead.
template <class T>
void chunk_select_value_scalar_full(uint64_t mask, std::span<const T, kSelectBlock> if_true,
                                    T if_false, std::span<T, kSelectBlock> out) {
  for (size_t i = 0; i < kSelectBlock; ++i) out[i] = blend((mask >> i) & 1, if_true[i], if_false);
}

// The partial form of the loop above, with the same sense of the mask. The array's length sets the
// row count and must equal the output's.
template <class T>
void chunk_select_value_scalar_part(uint64_t mask, std::span<const T> if_true, T if_false,
                                    std::span<T> out) {
  if (if_true.size() != out.size()) [[unlikely]]
    same_length_failed();
  const T* t = if_true.data();
  T* o = out.data();
  for (size_t i = 0, n = if_true.size(); i < n; ++i) o[i] = blend((mask >> i) & 1, t[i], if_false);
}

template <class T>
void chunk_select_scalars_full(uint64_t mask, T if_true, T if_false,
                               std::span<T, kSelectBlock> out) {
  for (size_t i = 0; i < kSelectBlock; ++i) out[i] = blend((mask >> i) & 1, if_true, if_false);
}

// With no input array to measure, the output span alone sets how many rows are written, at most
// 64.
template <class T>
void chunk_select_scalars_part(uint64_t mask, T if_true, T if_false, std::span<T> out) {
  T* o = out.data();
  for (size_t i = 0, n = out.size(); i < n; ++i) o[i] = blend((mask >> i) & 1, if_true, if_false);
}

template <class T>
arrow::Vec<T> select_values_by_mask(const arrow::Bitmap& mask, std::span<const T> if_true,
                                    std::span<const T> if_false) {
  // These checks have to come first, since the callbacks slice both arrays at mask positions with
  // no further bounds check.
  arrow::assert_equal_lengths(mask.len(), if_true.size());
  arrow::assert_equal_lengths(mask.len(), if_false.size());
  return fill_by_mask_words<T>(
      mask,
      [&](uint64_t word, size_t at, size_t len, T* o) {
        chunk_select_values_part<T>(word, if_true.subspan(at, len), if_false.subspan(at, len),
                                    {o, len});
      },
      [&](uint64_t word, size_t at, T* o) {
        chunk_select_values_full<T>(word, if_true.subspan(at).template first<kSelectBlock>(),
                                    if_false.subspan(at).template first<kSelectBlock>(),
                                    std::span<T, kSelectBlock>(o, kSelectBlock));
      });
}

// Serves both broadcast forms. `invert` is true when `values` is the false side, so that a set bit
// in the word handed to the chunk loops means "take the array".
template <class T>
arrow::Vec<T> select_values_broadcast_one(bool invert, const arrow::Bitmap& mask,
                                          std::span<const T> values, T value) {
  arrow::assert_equal_lengths(mask.len(), values.size());
  // XOR with all ones inverts a word and XOR with 0 leaves it alone. For four rows, word 0101
  // becomes 1010, so rows 1 and 3 come from the array. Inverting also sets bits past a partial
  // word's end, which is harmless because the loop stops at the slice's length.
  const uint64_t flip = invert ? ~uint64_t{0} : 0;
  return fill_by_mask_words<T>(
      mask,
      [&](uint64_t word, size_t at, size_t len, T* o) {
        chunk_select_value_scalar_part<T>(word ^ flip, values.subspan(at, len), value, {o, len});
      },
      [&](uint64_t word, size_t at, T* o) {
        chunk_select_value_scalar_full<T>(word ^ flip,
                                          values.subspan(at).template first<kSelectBlock>(), value,
                                          std::span<T, kSelectBlock>(o, kSelectBlock));
      });
}

// Both sides are constants, so the callbacks ignore the row position and the output takes its
// length from the mask alone.
template <class T>
arrow::Vec<T> select_values_broadcast_both(const arrow::Bitmap& mask, T if_true, T if_false) {
  return fill_by_mask_words<T>(
      mask,
      [&](uint64_t word, size_t, size_t len, T* o) {
        chunk_select_scalars_part<T>(word, if_true, if_false, {o, len});
      },
      [&](uint64_t word, size_t, T* o) {
        chunk_select_scalars_full<T>(word, if_true, if_false,
                                     std::span<T, kSelectBlock>(o, kSelectBlock));
      });
}

namespace {

// The false-side View with its buffer index moved behind the true side's buffers (inline Views
// untouched).
inline View shifted(View v, uint32_t offset) {
  // An inline View keeps value bytes where a longer one keeps its buffer index, so adding the
  // offset there would corrupt the value. With an offset of 3, buffer 1 of the false side becomes
  // buffer 4.
  v.buffer_index += v.is_inline() ? 0 : offset;
  return v;
}

void chunk_select_views_full(uint64_t mask, const View* t, const View* f, uint32_t offset,
                             View* out) {
  for (size_t i = 0; i < kSelectBlock; ++i) {
    // The shift is applied on every row, chosen or not, which keeps the loop free of a branch on
    // the mask. True-side Views keep their indexes.
    out[i] = blend((mask >> i) & 1, t[i], shifted(f[i], offset));
  }
}

void chunk_select_views_part(uint64_t mask, std::span<const View> t, std::span<const View> f,
                             uint32_t offset, std::span<View> out) {
  if (t.size() > out.size()) [[unlikely]]
    panic("assertion failed: if_true.len() <= out.len()");
  // Stops at the shorter input, so output rows past it would stay unwritten. The caller passes
  // slices of equal length, which fills the whole piece.
  for (size_t i = 0, n = std::min(t.size(), f.size()); i < n; ++i) {
    out[i] = blend((mask >> i) & 1, t[i], shifted(f[i], offset));
  }
}

}  // namespace

// The returned Views are only meaningful against a buffer list with the true side's buffers first
// and the false side's starting at `false_buffer_offset`. This overload differs from the template
// in that shift, and the template would leave the false side's indexes as they are.
arrow::Vec<View> select_values_by_mask(const arrow::Bitmap& mask, std::span<const View> if_true,
                                      std::span<const View> if_false,
                                      uint32_t false_buffer_offset) {
  arrow::assert_equal_lengths(mask.len(), if_true.size());
  arrow::assert_equal_lengths(mask.len(), if_false.size());
  return fill_by_mask_words<View>(
      mask,
      [&](uint64_t word, size_t at, size_t len, View* o) {
        chunk_select_views_part(word, if_true.subspan(at, len), if_false.subspan(at, len),
                                false_buffer_offset, {o, len});
      },
      [&](uint64_t word, size_t at, View* o) {
        chunk_select_views_full(word, if_true.data() + at, if_false.data() + at,
                                false_buffer_offset, o);
      });
}

// The templates are defined in this source file, so each element type used elsewhere must be
// instantiated here. View gets its own line below, next to the fixed-width member list.
#define VEXIL_INSTANTIATE_SELECT_LOOPS(T)                                                         \
  template void chunk_select_values_full<T>(uint64_t, std::span<const T, kSelectBlock>,           \
                                            std::span<const T, kSelectBlock>,                     \
                                            std::span<T, kSelectBlock>);                          \
  template void chunk_select_values_part<T>(uint64_t, std::span<const T>, std::span<const T>,     \
                                            std::span<T>);                                        \
  template void chunk_select_value_scalar_full<T>(uint64_t, std::span<const T, kSelectBlock>, T,  \
                                                  std::span<T, kSelectBlock>);                    \
  template void chunk_select_value_scalar_part<T>(uint64_t, std::span<const T>, T, std::span<T>); \
  template void chunk_select_scalars_full<T>(uint64_t, T, T, std::span<T, kSelectBlock>);         \
  template void chunk_select_scalars_part<T>(uint64_t, T, T, std::span<T>);                       \
  template arrow::Vec<T> select_values_by_mask<T>(const arrow::Bitmap&, std::span<const T>,       \
                                                  std::span<const T>);                            \
  template arrow::Vec<T> select_values_broadcast_one<T>(bool, const arrow::Bitmap&,               \
                                                        std::span<const T>, T);                   \
  template arrow::Vec<T> select_values_broadcast_both<T>(const arrow::Bitmap&, T, T);
VEXIL_FIXED_WIDTH_MEMBERS(VEXIL_INSTANTIATE_SELECT_LOOPS)
VEXIL_INSTANTIATE_SELECT_LOOPS(View)
#undef VEXIL_INSTANTIATE_SELECT_LOOPS

}  // namespace vexil::compute
