/// Set kernels: 64 rows per mask word, words of one bit value copied or filled in bulk.
#include "vexil-compute/set/set.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>

#include "vexil-arrow/bitmap/chunks.h"
#include "vexil-arrow/bitmap/ops.h"
#include "vexil-error/panic.h"

namespace vexil::compute {

namespace {

// Writes src with `value` where the bit of `bits` equals `fill_where`. Words of one bit value are
// one block copy or one bulk fill; mixed words take a branch-free select per row.
template <class T>
arrow::Vec<T> values_with_bits_filled(std::span<const T> src, const arrow::Bitmap& bits,
                                      bool fill_where, T value) {
  const size_t n = src.size();
  arrow::Vec<T> out = arrow::Vec<T>::with_capacity(n);
  T* dst = out.data();
  const T* in = src.data();
  arrow::BitChunks words = bits.chunks();
  auto word = [&](uint64_t w, size_t base, size_t count) {
    // Set bits of `w` mark the rows that take the value.
    if (!fill_where) w = ~w & arrow::low_mask(count);
    if (w == 0) {
      std::memcpy(dst + base, in + base, count * sizeof(T));
    } else if (w == arrow::low_mask(count)) {
      std::fill(dst + base, dst + base + count, value);
    } else {
      // Bit masks instead of a select, so that the row loop vectorises (floats keep their bits).
      using U = std::conditional_t<
          sizeof(T) == 1, uint8_t,
          std::conditional_t<sizeof(T) == 2, uint16_t,
                             std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
      const U v = std::bit_cast<U>(value);
      U* d = reinterpret_cast<U*>(dst + base);
      const T* s = in + base;
      auto blend = [&](size_t j, uint64_t bit) {
        const U m = U(0) - U(bit);
        U x;
        std::memcpy(&x, s + j, sizeof(U));
        d[j] = U((x & U(~m)) | (v & m));
      };
      size_t j = 0;
      // Eight rows per mask byte with constant shifts, which the compiler turns into vector blends.
      for (; j + 8 <= count; j += 8) {
        const uint64_t byte = w >> j;
#pragma GCC unroll 8
        for (size_t k = 0; k < 8; ++k) blend(j + k, (byte >> k) & 1);
      }
      for (; j < count; ++j) blend(j, (w >> j) & 1);
    }
  };
  size_t base = 0;
  for (uint64_t k = words.chunks_left(); k > 0; --k, base += 64)
    word(words.next_unchecked(), base, 64);
  if (base < n) word(words.remainder_masked(), base, n - base);
  out.set_len(n);
  return out;
}

}  // namespace

template <class T>
arrow::PrimitiveArray<T> set_at_nulls(const arrow::PrimitiveArray<T>& array, T value) {
  const std::optional<arrow::Bitmap>& validity = array.optional_validity();
  if (!validity || validity->unset_bits() == 0) return array;
  arrow::Vec<T> out = values_with_bits_filled(array.values_span(), *validity, false, value);
  return arrow::PrimitiveArray<T>::new_unchecked(array.dtype(), std::move(out), std::nullopt);
}

template <class T>
arrow::PrimitiveArray<T> set_masked_to_value(const arrow::PrimitiveArray<T>& array,
                                             const arrow::Bitmap& mask, T value,
                                             const arrow::ArrowDataType& dtype) {
  if (array.len() != mask.len()) [[unlikely]] {
    panic(fmt::format("assertion `left == right` failed\n  left: {}\n right: {}", array.len(),
                      mask.len()));
  }
  arrow::Vec<T> out = values_with_bits_filled(array.values_span(), mask, true, value);
  std::optional<arrow::Bitmap> validity;
  if (array.optional_validity()) validity = arrow::bitmap_or(*array.optional_validity(), mask);
  return arrow::PrimitiveArray<T>::new_unchecked(dtype, std::move(out), std::move(validity));
}

#define VEXIL_INSTANTIATE_SET(T)                                                         \
  template arrow::PrimitiveArray<T> set_at_nulls<T>(const arrow::PrimitiveArray<T>&, T); \
  template arrow::PrimitiveArray<T> set_masked_to_value<T>(                              \
      const arrow::PrimitiveArray<T>&, const arrow::Bitmap&, T, const arrow::ArrowDataType&);
VEXIL_FIXED_WIDTH_MEMBERS(VEXIL_INSTANTIATE_SET)
#undef VEXIL_INSTANTIATE_SET

}  // namespace vexil::compute
